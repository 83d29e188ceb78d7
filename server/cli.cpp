// Command-line parsing and the usage text.
#include "server/cli.h"

#include "server/codepage.h"
#include "server/link.h"

#include <stdlib.h>

namespace corvane {

// Turns the argument list into a CliConfig, with an error text as the result and an empty string
// for success. parse_cli walks the arguments once from left to right: switches are set on the
// spot, options with a value pass through takes_value and apply_value, and whatever does not start
// with "--" is handed to parse_share. Fields are written as they are met and not rolled back, so
// after an error the config is half filled. Checks on the line as a whole come after the loop. An
// option's name stands in the usage text and in the parsing code, and these must be kept in step
// by hand.
const char* const usage_text =
    "usage: corvane [options] X=DIR[:ro] [Y=DIR[:ro] ...]\n"
    "\n"
    "Shares host directories as server drives for Vardel clients (DOS machines\n"
    "running VARDEL.COM). X is the server drive letter (A-Z) the clients map,\n"
    "DIR the host directory; ':ro' makes the drive read-only.\n"
    "\n"
    "Link (exactly one):\n"
    "  --iface NAME       raw Ethernet frames (EtherType 0x88B5) on interface NAME;\n"
    "                     needs CAP_NET_RAW\n"
    "  --udp ADDR:PORT    one Ethernet frame per UDP datagram, replies to each\n"
    "                     datagram's sender (for QEMU '-netdev dgram' or\n"
    "                     '-netdev socket,udp='); ADDR is a numeric address,\n"
    "                     [IPv6] or localhost; PORT 0 takes a free port\n"
    "\n"
    "Options:\n"
    "  --user NAME        after opening the link, run as user NAME (when started\n"
    "                     as root), without capabilities\n"
    "  --mac MAC          own MAC address (default 02:5A:3C:81:E7:4D on UDP, the\n"
    "                     interface's address with --iface)\n"
    "  --allow MAC        serve only this client; repeatable (default: any client)\n"
    "  --require-checksum drop queries that carry no checksum (default: check a\n"
    "                     checksum when the query has one, answer in kind)\n"
    "  --utc              DOS file times in UTC (default: local time)\n"
    "  --codepage N       the DOS code page of names for clients that do not say\n"
    "                     theirs (default 437); names on the host are UTF-8\n"
    "  --max-open N       open-file table size (default 256)\n"
    "  --idle SECONDS     close the files of a client silent this long\n"
    "                     (default 1800)\n"
    "  --trace            one line per query and reply on stderr\n"
    "  --stats SECONDS    per-client counters on stderr every SECONDS\n"
    "  --stall-ms MS      when one query has been stuck in the host this long (a\n"
    "                     hung network mount), answer every other query \"drive\n"
    "                     not ready\" until it returns (default 1000; 0: wait)\n"
    "  --version          corvane's version\n"
    "  --help             this text\n"
    "\n"
    "Exit codes: 0 after a stop by SIGINT/SIGTERM, 2 when it cannot start (bad\n"
    "options, an unknown --user, unusable directories, a link it cannot open),\n"
    "1 for failures while serving.\n";

namespace {

bool parse_number(const std::string& s, unsigned long max, unsigned long& out)
{
    // Digits only, because strtoul alone would also take blanks, a sign or trailing text. Ten
    // characters at most, leading zeros included, keep the value within a 64-bit long; a 32-bit
    // one saturates and still fails the limits used here.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 10) return false;
    out = strtoul(s.c_str(), nullptr, 10);
    // `out` has been written even when the number is above max, so callers use it only after true.
    return out <= max;
}

// Options that take a value; "--opt VALUE" and "--opt=VALUE" both work.
bool takes_value(const std::string& opt)
{
    // Each name here needs a branch in apply_value: without one the option would be accepted and
    // its value silently dropped, since apply_value ends by returning success.
    for (const char* o : {"--iface", "--udp", "--user", "--mac", "--allow", "--max-open", "--idle", "--stats",
                          "--stall-ms", "--codepage"})
        if (opt == o) return true;
    return false;
}

// ADDR:PORT with a port from 0 to 65535 (0: any free port); "localhost"
// stands for 127.0.0.1, as the lab takes it.
std::string check_udp_address(const std::string& v, std::string& out)
{
    std::string host, port;
    unsigned long n = 0;
    if (!split_host_port(v, host, port)) return "--udp wants ADDR:PORT, got '" + v + "'";
    if (!parse_number(port, 65535, n)) return "--udp: port " + port + " is not from 0 to 65535";
    if (host == "localhost") host = "127.0.0.1";
    // A host with a colon in it is an IPv6 address and goes in brackets, so that the last colon is
    // still the port's: host ::1 and port 0700 give [::1]:700.
    out = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(n);
    return "";
}

std::string apply_value(const std::string& opt, const std::string& v, CliConfig& c)
{
    unsigned long n = 0;
    if (opt == "--iface") {
        c.iface = v;
    } else if (opt == "--udp") {
        if (std::string e = check_udp_address(v, c.udp); !e.empty()) return e;
    } else if (opt == "--user") {
        c.user = v;
    } else if (opt == "--mac") {
        // A group address is refused because a station cannot send from one. The address is parsed
        // straight into the config.
        if (!mac_parse(v, c.server.own_mac) || mac_is_group(c.server.own_mac))
            return "--mac: not a station MAC address: '" + v + "'";
        c.mac_given = true;
    } else if (opt == "--allow") {
        MacAddr m;
        if (!mac_parse(v, m)) return "--allow: not a MAC address: '" + v + "'";
        c.server.allow.push_back(m);
    } else if (opt == "--max-open") {
        if (!parse_number(v, 65534, n) || n == 0) return "--max-open: wants a number from 1 to 65534, got '" + v + "'";
        c.server.max_open_files = n;
    } else if (opt == "--idle") {
        // The limit of 2^30 also keeps the count within an unsigned, which the cast for --stats
        // below relies on.
        if (!parse_number(v, 1u << 30, n) || n == 0) return "--idle: wants a number of seconds, got '" + v + "'";
        c.server.idle_timeout = std::chrono::seconds(n);
    } else if (opt == "--stats") {
        if (!parse_number(v, 1u << 30, n) || n == 0) return "--stats: wants a number of seconds, got '" + v + "'";
        c.stats_seconds = static_cast<unsigned>(n);
    } else if (opt == "--stall-ms") {
        // Zero passes here, unlike in the options above, because it turns the watchdog off.
        if (!parse_number(v, 3600000, n)) return "--stall-ms: wants milliseconds from 0 to 3600000, got '" + v + "'";
        c.stall_ms = static_cast<unsigned>(n);
    } else if (opt == "--codepage") {
        // The page is loaded only to learn whether this system has it, and then dropped; the
        // number is what is kept. The limit of 0xFFFF comes first so that the cast cannot cut a
        // larger number down to a valid page.
        if (!parse_number(v, 0xFFFF, n) || !CodePage::load(static_cast<uint16_t>(n))) {
            std::string known;
            for (uint16_t p : known_code_pages()) known += (known.empty() ? "" : " ") + std::to_string(p);
            return "--codepage: no DOS code page '" + v + "' on this system (known: " + known + ")";
        }
        c.server.code_page = static_cast<uint16_t>(n);
    }
    return "";
}

} // namespace

bool parse_share(const std::string& arg, ShareSpec& out)
{
    // The shortest share is a letter, '=' and one character of directory, which also makes the
    // indexing below valid.
    if (arg.size() < 3 || arg[1] != '=') return false;
    char letter = arg[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    std::string dir = arg.substr(2);
    bool ro = false;
    const std::string ro_suffix = ":ro";
    // The suffix is cut only when something is left before it: "D=/srv/cd:ro" gives /srv/cd
    // read-only, while "D=:ro" names a directory called ":ro" and stays writable.
    if (dir.size() > ro_suffix.size() && dir.compare(dir.size() - ro_suffix.size(), ro_suffix.size(), ro_suffix) == 0) {
        ro = true;
        dir.resize(dir.size() - ro_suffix.size());
    }
    out = ShareSpec{letter, dir, ro};
    return !dir.empty();
}

std::string parse_cli(const std::vector<std::string>& args, CliConfig& c)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Help and version end the parse at once, so they work without a link or a drive, but a
        // mistake further left is reported first.
        if (a == "--help" || a == "-h") {
            c.help = true;
            return "";
        }
        if (a == "--version") {
            c.version = true;
            return "";
        }
        if (a.rfind("--", 0) == 0) {
            std::string opt = a, value;
            // The first '=' splits name from value, so a value may hold more of them.
            size_t eq = a.find('=');
            bool inline_value = eq != std::string::npos;
            if (inline_value) {
                opt = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            // A switch given a value, as in "--trace=1", matches none of these branches and ends
            // as an unknown option.
            if (opt == "--trace" && !inline_value) {
                c.trace = true;
            } else if (opt == "--utc" && !inline_value) {
                c.server.utc = true;
            } else if (opt == "--require-checksum" && !inline_value) {
                c.server.checksum = ChecksumPolicy::require;
            } else if (takes_value(opt)) {
                if (!inline_value) {
                    if (i + 1 >= args.size()) return opt + " needs a value";
                    // The next argument is taken whatever it looks like, even with leading dashes,
                    // and the loop then skips it.
                    value = args[++i];
                }
                if (std::string e = apply_value(opt, value, c); !e.empty()) return e;
            } else {
                return "unknown option '" + a + "'";
            }
            continue;
        }
        ShareSpec s;
        if (!parse_share(a, s)) return "not a drive to share: '" + a + "' (want X=DIR or X=DIR:ro)";
        c.shares.push_back(s);
    }
    // The two are equal when both are empty or both are set, so one test catches a missing link
    // and a double one.
    if (c.iface.empty() == c.udp.empty()) return "give exactly one link: --iface NAME or --udp ADDR:PORT";
    if (c.shares.empty()) return "no drive to share (want X=DIR)";
    return "";
}

} // namespace corvane
