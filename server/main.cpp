// corvane: the command-line server. Checks everything it was given (options,
// the user to run as, the shares) before it opens the link, so a bad start
// ends with exit code 2 and a message before any port or socket is taken;
// then opens the link, drops root if asked (user, groups, every capability,
// no new privileges), tells systemd it is ready (sd_notify, for Type=notify;
// nothing without NOTIFY_SOCKET), and runs the event loop until SIGINT or
// SIGTERM, when it says how long it ran and what it served. Every line goes
// through log.h, with journald's priorities under systemd.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "server/cli.h"
#include "server/event_loop.h"
#include "server/interfaces.h"
#include "server/lanes.h"
#include "server/log.h"

namespace {

constexpr int exit_usage = 2;
constexpr int exit_failure = 1;
// Capabilities the kernel may know beyond the headers' CAP_LAST_CAP; dropping
// an unknown one fails harmlessly with EINVAL.
constexpr int max_capability = 63;

int stop_fd = -1;
volatile sig_atomic_t stop_signal = 0;

void on_signal(int sig)
{
    stop_signal = sig;
    char b = 1;
    if (stop_fd >= 0) (void)!write(stop_fd, &b, 1);
}

int fail(int code, const std::string& msg)
{
    corvane::log_line(corvane::LogLevel::error, msg);
    if (code == exit_usage) corvane::log_raw(corvane::LogLevel::error, "Try 'corvane --help'.");
    sd_notifyf(0, "STATUS=%s", msg.c_str());
    return code;
}

void warn(const std::string& msg) { corvane::log_line(corvane::LogLevel::warning, msg); }
void note(const std::string& msg) { corvane::log_line(corvane::LogLevel::info, msg); }

struct RunAs {
    std::string name;
    uid_t uid;
    gid_t gid;
};

std::optional<RunAs> find_user(const std::string& name, std::string& err)
{
    errno = 0;
    passwd* pw = getpwnam(name.c_str());
    if (!pw) {
        err = "--user: no such user '" + name + "'" + (errno ? std::string(" (") + strerror(errno) + ")" : "") +
            "; give an existing account, for example --user nobody";
        return std::nullopt;
    }
    return RunAs{pw->pw_name, pw->pw_uid, pw->pw_gid};
}

// Groups, group, the capability bounding set (while root still may change
// it), then the user; after that no exec can give anything back.
bool drop_to(const RunAs& u, std::string& err)
{
    if (initgroups(u.name.c_str(), u.gid) != 0 || setgid(u.gid) != 0) {
        err = "--user " + u.name + ": cannot take its groups: " + strerror(errno) + " (start corvane as root)";
        return false;
    }
    for (int cap = 0; cap <= max_capability; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
            err = "--user " + u.name + ": cannot clear the capability bounding set: " + strerror(errno);
            return false;
        }
    if (setuid(u.uid) != 0) {
        err = "--user " + u.name + ": " + strerror(errno);
        return false;
    }
    if (setuid(0) == 0) {
        err = "--user " + u.name + ": root could be taken back; refusing to run";
        return false;
    }
    return true;
}

// Shares the running user can read but not change: every write would fail.
void warn_unwritable(const std::vector<corvane::ShareSpec>& shares, const std::string& who)
{
    for (const corvane::ShareSpec& s : shares) {
        if (s.read_only || access(s.host_dir.c_str(), W_OK) == 0) continue;
        // Under systemd's ProtectSystem=strict a share outside ReadWritePaths
        // is on a read-only mount.
        const std::string remedy = errno == EROFS
            ? "it is on a read-only file system (under systemd: add ReadWritePaths=" + s.host_dir + " to the unit)"
            : "make it writable for " + who;
        const std::string drive(1, s.letter);
        warn(who + " cannot write to " + s.host_dir + " (drive " + drive + ":): every change on " + drive +
             ": will fail with \"access denied\"; " + remedy + ", or share it as " + drive + "=" + s.host_dir + ":ro");
    }
}

// Shares the user dropped to cannot even read: nothing would work.
std::string unreadable_share(const std::vector<corvane::ShareSpec>& shares, const std::string& who)
{
    for (const corvane::ShareSpec& s : shares)
        if (access(s.host_dir.c_str(), R_OK | X_OK) != 0)
            return who + " cannot read " + s.host_dir + " (drive " + s.letter + ":): " + strerror(errno);
    return "";
}

std::string link_text(const corvane::CliConfig& cfg, const corvane::Link& link)
{
    if (cfg.udp.empty()) return link.describe();
    // The port really bound, which differs from the one given for port 0.
    std::string host = cfg.udp.substr(0, cfg.udp.rfind(':'));
    return "udp " + host + ":" + std::to_string(corvane::udp_link_port(link));
}

std::string uptime_text(std::chrono::steady_clock::duration d)
{
    long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    char b[48];
    snprintf(b, sizeof b, "%ldh %02ldm %02lds", s / 3600, s / 60 % 60, s % 60);
    return b;
}

std::string totals_text(const std::vector<std::unique_ptr<corvane::Server>>& servers)
{
    corvane::ServerCounters k;
    uint64_t queries = 0, errors = 0, read = 0, written = 0;
    std::set<MacAddr> clients;
    for (const auto& server : servers) {
        k.frames += server->counters().frames;
        k.replies += server->counters().replies;
        k.not_allowed += server->counters().not_allowed;
        for (const auto& [mac, c] : server->clients().all()) {
            clients.insert(mac);
            queries += c.counters.queries;
            errors += c.counters.errors;
            read += c.counters.bytes_read;
            written += c.counters.bytes_written;
        }
    }
    char b[256];
    snprintf(b, sizeof b,
             "%zu client(s), %llu frames, %llu queries, %llu replies, %llu errors, %llu bytes read, %llu bytes "
             "written, %llu refused (not in --allow)",
             clients.size(), (unsigned long long)k.frames, (unsigned long long)queries, (unsigned long long)k.replies,
             (unsigned long long)errors, (unsigned long long)read, (unsigned long long)written,
             (unsigned long long)k.not_allowed);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvane;
    const auto started = std::chrono::steady_clock::now();
    CliConfig cfg;
    std::string err = parse_cli(std::vector<std::string>(argv + 1, argv + argc), cfg);
    if (!err.empty()) return fail(exit_usage, err);
    if (cfg.help) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (cfg.version) {
        printf("corvane %s\n", CORVANE_VERSION);
        return 0;
    }

    // Everything that can be checked before the link is opened.
    std::optional<RunAs> user;
    if (!cfg.user.empty() && !(user = find_user(cfg.user, err))) return fail(exit_usage, err);
    if (user && geteuid() != 0) return fail(exit_usage, "--user " + cfg.user + " needs corvane started as root");
    // One server per group of shares, so that a hung share stops only itself.
    Lanes lanes = create_lanes(cfg.shares, cfg.server, err);
    if (lanes.servers.empty()) return fail(exit_usage, err);
    Server* server = lanes.servers[0].get();
    std::vector<Server*> servers;
    for (const auto& s : lanes.servers) servers.push_back(s.get());

    if (!cfg.iface.empty())
        if (std::string e = missing_interface(cfg.iface); !e.empty()) return fail(exit_usage, e);
    std::unique_ptr<Link> link = cfg.udp.empty() ? open_packet_link(cfg.iface, err) : open_udp_link(cfg.udp, err);
    if (!link) return fail(exit_usage, err);
    if (link->hw_mac() && !cfg.mac_given)
        for (Server* s : servers) s->set_mac(*link->hw_mac());
    if (!cfg.iface.empty())
        for (const std::string& w : interface_warnings(link->fd(), cfg.iface)) warn(w);

    const passwd* self = getpwuid(geteuid());
    std::string who = self ? "user " + std::string(self->pw_name) : "uid " + std::to_string(geteuid());
    if (user) {
        if (!drop_to(*user, err)) return fail(exit_usage, err);
        who = "user " + user->name;
        if (std::string e = unreadable_share(cfg.shares, who); !e.empty()) return fail(exit_usage, e);
        note("running as user " + user->name + " (uid " + std::to_string(user->uid) + ", gid " +
             std::to_string(user->gid) + "), no capabilities");
    } else if (geteuid() == 0 && !cfg.iface.empty()) {
        warn("running as root (give --user to drop privileges)");
    }
    // corvane runs no other program; nothing it could start gains privileges.
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (geteuid() != 0) warn_unwritable(cfg.shares, who);

    for (Server* s : servers) {
        if (cfg.trace) s->set_trace([](const std::string& line) { log_raw(LogLevel::info, line); });
        // Clients coming and going, refused and started over.
        s->set_log([](const std::string& line) { log_line(LogLevel::notice, line); });
    }

    LoopOptions lo;
    lo.stats_every = std::chrono::seconds(cfg.stats_seconds);
    lo.log = [](const std::string& text) { log_raw(LogLevel::info, text); };
    lo.stall_limit = std::chrono::milliseconds(cfg.stall_ms);
    // A stall begins (every other query refused) and ends.
    lo.events = [](const std::string& line) {
        log_line(line.rfind("stall:", 0) == 0 ? LogLevel::warning : LogLevel::notice, line);
    };
    EventLoop loop(servers, lanes.lane_of, *link, lo);
    stop_fd = loop.stop_fd();
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string serving = "serving on " + link_text(cfg, *link) + " as " + mac_text(server->mac()) + ":";
    for (const ShareSpec& s : cfg.shares)
        serving += std::string(" ") + s.letter + ":=" + s.host_dir + (s.read_only ? " (read-only)" : "");
    note(serving);
    sd_notifyf(0, "READY=1\nSTATUS=%s", serving.c_str());
    const int rc = loop.run();
    sd_notify(0, "STOPPING=1");
    const std::string stopped = std::string("stopped") +
        (stop_signal == SIGTERM      ? " by SIGTERM"
             : stop_signal == SIGINT ? " by SIGINT"
                                     : " (poll failed)") +
        " after " + uptime_text(std::chrono::steady_clock::now() - started) + ": " + totals_text(lanes.servers);
    log_line(rc == 0 ? LogLevel::info : LogLevel::error, stopped);
    return rc == 0 ? 0 : exit_failure;
}
