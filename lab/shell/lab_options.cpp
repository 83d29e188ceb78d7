// Parsing of the vardel-lab command line; see lab_options.h.
#include "lab/shell/lab_options.h"

#include <cctype>
#include <cstdlib>

#include "server/cli.h"
#include "net/mac.h"

// Turns the argument list into a LabOptions, with a help text that is plain data beside it.
// parse_lab_options walks the arguments once from left to right: it handles switches itself,
// passes options that carry a value to apply, and takes a bare word as the script. Problems travel
// back as message strings, where an empty one means success, and the first one ends the walk.
// Fields are written as the options are met, so after an error the result holds whatever came
// before it.
const char* const lab_usage =
    "usage: vardel-lab [options] [SCRIPT]\n"
    "\n"
    "A simulated DOS PC with a DOS prompt, on which VARDEL maps network drives\n"
    "from a corvane server. Without SCRIPT or -c it gives an interactive prompt\n"
    "(or reads commands from standard input when that is not a terminal).\n"
    "Type HELP at the prompt for its commands; HOST:path names a host file.\n"
    "\n"
    "What to run:\n"
    "  -c \"CMD; CMD\"        run these commands, then exit (;; is a ; in a command)\n"
    "  SCRIPT              run the commands in this file, one per line\n"
    "  --demo              a scripted session showing what VARDEL does\n"
    "\n"
    "The lab PC:\n"
    "  --native            run the native build of VARDEL\n"
    "  --com FILE          run this VARDEL.COM under the CPU emulator (default:\n"
    "                      VARDEL.COM next to vardel-lab, when the emulator can\n"
    "                      run it; else the native build)\n"
    "  --dos msdos|msdos7|freedos|opendos DOS flavour (default msdos: MS-DOS 5.00)\n"
    "  --lastdrive X       LASTDRIVE=X (default Z)\n"
    "  --pktint XX         packet driver interrupt, hex (default 60)\n"
    "  --mac MAC           the lab PC's MAC (default 02:00:00:11:22:33, or the\n"
    "                      interface's own with --iface)\n"
    "  --host-dir DIR      where HOST: paths start (default: current directory;\n"
    "                      --demo uses its own scratch folder)\n"
    "\n"
    "The network:\n"
    "  --loss PERCENT      lose this share of frames, each direction\n"
    "  --delay MS          hold every frame MS milliseconds\n"
    "  --seed N            seed of the loss (default 1)\n"
    "\n"
    "The server (default: corvane in this process, on a demo share as C:):\n"
    "  --share X=DIR[:ro]  share DIR as server drive X instead; repeatable\n"
    "  --trace             one line per query and reply on stderr\n"
    "  --udp HOST:PORT     use the corvane started with --udp HOST:PORT\n"
    "  --iface NAME        use a corvane on the LAN through interface NAME\n"
    "                      (raw frames; needs CAP_NET_RAW)\n"
    "  --tick-ms MS        length of a BIOS tick with --udp/--iface (default\n"
    "                      54.9, as on a PC; shorter ticks shorten time-outs)\n"
    "  --sim-time          with --udp/--iface: lab time stands still while a frame\n"
    "                      is on the wire, so time-outs after lost frames cost\n"
    "                      no real time and runs do not depend on host load\n"
    "  --keep              keep the demo share's scratch folder after the run\n"
    "  --help              this text\n";

namespace {

// The names here must match the branches of apply. An option missing from this list is reported as
// unknown even if apply handles it, and one listed without a branch is accepted and does nothing.
bool takes_value(const std::string& o)
{
    for (const char* v : {"-c", "--com", "--dos", "--lastdrive", "--pktint", "--mac", "--host-dir", "--loss", "--delay",
                          "--seed", "--share", "--udp", "--iface", "--tick-ms"})
        if (o == v) return true;
    return false;
}

// Accepts s only when strtod consumes all of it and the result lies within lo to hi, both
// included; "5x" stops at the x and fails. NaN fails too, since its comparisons are false. out may
// be overwritten even when the result is false.
bool number(const std::string& s, double lo, double hi, double& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    out = strtod(s.c_str(), &end);
    return end && *end == 0 && out >= lo && out <= hi;
}

// Checks one value and stores it in L; returns the message for a bad value, else an empty string.
// Expects o to have passed takes_value, because an unknown name falls through to success.
std::string apply(const std::string& o, const std::string& v, LabOptions& L)
{
    SessionOptions& s = L.session;
    double n = 0;
    if (o == "-c") {
        L.mode = LabMode::commands;
        L.commands = v;
    } else if (o == "--com") {
        L.program = v;
    } else if (o == "--dos") {
        if (v == "msdos") {
            set_flavour(s.dos, DosFlavour::msdos);
        } else if (v == "freedos") {
            set_flavour(s.dos, DosFlavour::freedos);
        } else if (v == "msdos7") {
            set_flavour(s.dos, DosFlavour::msdos7);
        } else if (v == "opendos") {
            set_flavour(s.dos, DosFlavour::opendos);
        } else {
            return "--dos wants msdos, msdos7, freedos or opendos, got '" + v + "'";
        }
    } else if (o == "--lastdrive") {
        // Anything but a single character becomes 0 and so fails the range check: "Z:" is refused,
        // while "z" gives 'Z' and is stored as 26.
        char d = v.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : 0;
        if (d < 'A' || d > 'Z') return "--lastdrive wants a drive letter, got '" + v + "'";
        s.dos.lastdrive = static_cast<uint8_t>(d - 'A' + 1);
    } else if (o == "--pktint") {
        char* end = nullptr;
        // Base 16 makes "60" mean 0x60, or 96 decimal, and a leading 0x is accepted as well.
        unsigned long x = strtoul(v.c_str(), &end, 16);
        if (v.empty() || *end || x == 0 || x > 0xFF) return "--pktint wants a hex interrupt number, got '" + v + "'";
        s.pd_int = static_cast<uint8_t>(x);
    } else if (o == "--mac") {
        MacAddr m;
        if (!mac_parse(v, m) || mac_is_group(m)) return "--mac: not a station MAC address: '" + v + "'";
        s.client_mac = m;
    } else if (o == "--host-dir") {
        L.host_dir = v;
    } else if (o == "--loss") {
        if (!number(v, 0, 100, n)) return "--loss wants a percentage from 0 to 100, got '" + v + "'";
        // Stored as a fraction: 5 percent becomes 0.05.
        s.faults.loss = n / 100;
    } else if (o == "--delay") {
        if (!number(v, 0, 10000, n)) return "--delay wants milliseconds, got '" + v + "'";
        // 2.5 ms becomes 2500. The limit of 10000 ms gives 10,000,000, which fits 32 bits.
        s.faults.delay = static_cast<uint32_t>(n * 1000); // the session's clock counts microseconds
    } else if (o == "--seed") {
        // The upper bound is the largest 32-bit value, so the cast below cannot overflow; it drops
        // any fraction.
        if (!number(v, 0, 4294967295.0, n)) return "--seed wants a number, got '" + v + "'";
        s.faults.seed = static_cast<uint32_t>(n);
    } else if (o == "--share") {
        corvane::ShareSpec sp;
        if (!corvane::parse_share(v, sp)) return "--share wants X=DIR or X=DIR:ro, got '" + v + "'";
        // Shares accumulate in the order given, unlike the single-valued options, where the last
        // one wins.
        s.shares.push_back(sp);
    } else if (o == "--udp") {
        // Shares its two fields with --iface, so the later of the two options decides both the
        // server kind and the address.
        s.server = ServerKind::udp;
        s.server_addr = v;
    } else if (o == "--iface") {
        s.server = ServerKind::iface;
        s.server_addr = v;
    } else if (o == "--tick-ms") {
        if (!number(v, 0.1, 1000, n)) return "--tick-ms wants milliseconds from 0.1 to 1000, got '" + v + "'";
        s.tick_ms = n;
    }
    return "";
}

} // namespace

std::string parse_lab_options(const std::vector<std::string>& args, LabOptions& L)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        // Only arguments starting with "--" are split, and at the first '=', so
        // "--share=C=/srv:ro" yields the option "--share" and the value "C=/srv:ro". A script name
        // containing '=' stays whole.
        size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        std::string opt = eq == std::string::npos ? a : a.substr(0, eq);
        // Help ends parsing at once: later arguments and the final share check are skipped, but an
        // error in an earlier argument has already been returned.
        if (opt == "--help" || opt == "-h") {
            L.help = true;
            return "";
        }
        if (opt == "--demo") {
            L.mode = LabMode::demo;
        } else if (opt == "--native") {
            L.program = "native";
        } else if (opt == "--trace") {
            L.session.trace = true;
        } else if (opt == "--sim-time") {
            L.session.sim_time = true;
        } else if (opt == "--keep") {
            L.keep_demo_files = true;
        } else if (takes_value(opt)) {
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else {
                if (i + 1 >= args.size()) return opt + " needs a value";
                // Takes the next argument whatever it looks like, even with a leading dash, and
                // advances i so that the loop does not read it again as an option.
                value = args[++i];
            }
            if (std::string e = apply(opt, value, L); !e.empty()) return e;
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else {
            if (!L.script.empty()) return "one script at a time: '" + a + "'";
            L.script = a;
            // A bare word selects script mode only if no mode was chosen before it; a later -c or
            // --demo still replaces that mode.
            if (L.mode == LabMode::prompt) L.mode = LabMode::script;
        }
    }
    // Checked after the loop because --share may come before or after the option that selects a
    // remote server.
    if (L.session.server != ServerKind::embedded && !L.session.shares.empty())
        return "--share is for the server in this process; with --udp or --iface the server has its own";
    return "";
}
