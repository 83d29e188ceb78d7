// The corvane process; see corvane_process.h.
#include "corvane_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// Launches the server binary as a child process, waits until its log shows it serving, and later
// ends it and reads its trace back. The two factories build an argument list and hand it to
// start(), which sends the child's stderr to a temporary file. That file carries both the
// readiness message and the lines trace() counts. A positive pid_ means a child not yet reaped, so
// whatever reaps it must also reset pid_.
extern char** environ;

namespace {
constexpr auto start_timeout = std::chrono::seconds(10);
constexpr auto start_poll = std::chrono::milliseconds(10);
constexpr int udp_start_attempts = 5;
} // namespace

int free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroing leaves sin_port at 0, which asks the kernel to pick a port; getsockname() then reads
    // back the one chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    close(fd);
    return ntohs(a.sin_port);
}

CorvaneProcess::CorvaneProcess(CorvaneProcess&& o) noexcept
    : pid_(o.pid_), address_(std::move(o.address_)), log_path_(std::move(o.log_path_))
{
    // The moved-from object's destructor still runs, so it must hold neither the pid nor the path,
    // or it would stop the server and delete the log now owned here.
    o.pid_ = -1;
    o.log_path_.clear();
}

CorvaneProcess::~CorvaneProcess()
{
    stop();
    if (!log_path_.empty()) unlink(log_path_.c_str());
}

bool CorvaneProcess::start(const std::vector<std::string>& argv)
{
    char templ[] = "/tmp/corvane-e2e-log-XXXXXX";
    int log_fd = mkstemp(templ);
    if (log_fd < 0) return false;
    log_path_ = templ;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, log_fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // These pointers borrow argv's strings, which outlive the spawn call; the list must end in a
    // null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(log_fd);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    // Ready once it says where it serves; gone if it exits first.
    auto until = std::chrono::steady_clock::now() + start_timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (log().find("serving on") != std::string::npos) return true;
        int status = 0;
        // A successful waitpid() reaps the child, after which the system may reuse its pid;
        // clearing pid_ keeps stop() from signalling a stranger.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(start_poll);
    }
    stop();
    return false;
}

CorvaneProcess CorvaneProcess::udp(const std::vector<std::string>& shares)
{
    CorvaneProcess p;
    // Another process can take the port between its release and the server's bind, so each attempt
    // picks a new one. If all five fail, the object comes back with running() false.
    for (int i = 0; i < udp_start_attempts; ++i) {
        int port = free_udp_port();
        p.address_ = "127.0.0.1:" + std::to_string(port);
        std::vector<std::string> argv{CORVANE_BIN, "--trace", "--udp", p.address_};
        argv.insert(argv.end(), shares.begin(), shares.end());
        if (p.start(argv)) break;
    }
    return p;
}

CorvaneProcess CorvaneProcess::in_netns(const std::string& ns, const std::string& iface,
                                        const std::vector<std::string>& shares)
{
    CorvaneProcess p;
    std::vector<std::string> argv{"ip", "netns", "exec", ns, CORVANE_BIN, "--trace", "--iface", iface};
    argv.insert(argv.end(), shares.begin(), shares.end());
    p.start(argv);
    return p;
}

std::string CorvaneProcess::log() const
{
    std::ifstream in(log_path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Trace lines: "query MAC seq=N drive=C func=16h open len=..." for a query
// that ran, "reply MAC seq=N func=16h open ok len=25 replayed" for a reply
// resent from the cache.
TraceCounts CorvaneProcess::trace() const
{
    TraceCounts t;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        size_t f = line.find(" func=");
        if (f == std::string::npos) continue;
        // Skips the six characters of " func="; base 16 parsing stops at the "h", so "16h" gives
        // 0x16, which is 22.
        uint8_t code = static_cast<uint8_t>(strtoul(line.c_str() + f + 6, nullptr, 16));
        if (line.rfind("query ", 0) == 0)
            ++t.executed[code];
        else if (line.rfind("reply ", 0) == 0 && line.find(" replayed") != std::string::npos)
            ++t.replayed[code];
    }
    return t;
}

int CorvaneProcess::stop()
{
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by signal is reported as a shell does: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
