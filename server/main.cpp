// corvane: the command-line server. Parses the options, opens the shares and
// the link, drops root if asked, and runs the event loop until SIGINT or
// SIGTERM.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "server/cli.h"
#include "server/event_loop.h"

namespace {

constexpr int exit_usage = 2;
constexpr int exit_failure = 1;

int stop_fd = -1;

void on_signal(int)
{
    char b = 1;
    if (stop_fd >= 0) (void)!write(stop_fd, &b, 1);
}

int fail(int code, const std::string& msg)
{
    fprintf(stderr, "corvane: %s\n", msg.c_str());
    if (code == exit_usage) fprintf(stderr, "Try 'corvane --help'.\n");
    return code;
}

bool drop_to_user(const std::string& name, std::string& err)
{
    passwd* pw = getpwnam(name.c_str());
    if (!pw) {
        err = "--user: no such user '" + name + "'";
        return false;
    }
    if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
        err = "--user " + name + ": " + strerror(errno);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvane;
    CliConfig cfg;
    std::string err = parse_cli(std::vector<std::string>(argv + 1, argv + argc), cfg);
    if (!err.empty()) return fail(exit_usage, err);
    if (cfg.help) {
        fputs(usage_text, stdout);
        return 0;
    }

    std::unique_ptr<Link> link = cfg.udp.empty() ? open_packet_link(cfg.iface, err) : open_udp_link(cfg.udp, err);
    if (!link) return fail(exit_usage, err);
    if (link->hw_mac() && !cfg.mac_given) cfg.server.own_mac = *link->hw_mac();

    if (!cfg.user.empty()) {
        if (!drop_to_user(cfg.user, err)) return fail(exit_failure, err);
    } else if (geteuid() == 0 && !cfg.iface.empty()) {
        fprintf(stderr, "corvane: warning: running as root (give --user to drop privileges)\n");
    }

    std::unique_ptr<Server> server = Server::create(cfg.shares, cfg.server, err);
    if (!server) return fail(exit_usage, err);
    auto to_stderr = [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); };
    if (cfg.trace) server->set_trace(to_stderr);
    server->set_log([](const std::string& line) { fprintf(stderr, "corvane: %s\n", line.c_str()); });

    LoopOptions lo;
    lo.stats_every = std::chrono::seconds(cfg.stats_seconds);
    lo.log = [](const std::string& text) { fputs(text.c_str(), stderr); };
    EventLoop loop(*server, *link, lo);
    stop_fd = loop.stop_fd();
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    fprintf(stderr, "corvane: serving on %s as %s:", link->describe().c_str(), mac_text(server->mac()).c_str());
    for (const ShareSpec& s : cfg.shares)
        fprintf(stderr, " %c:=%s%s", s.letter, s.host_dir.c_str(), s.read_only ? " (read-only)" : "");
    fprintf(stderr, "\n");
    return loop.run() == 0 ? 0 : exit_failure;
}
