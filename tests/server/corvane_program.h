// The corvane program run by the tests: started with arguments (and, in
// the child before the exec, whatever the test wants done there: variables
// set, another network namespace), its stderr read back, and stopped by
// signal at the latest when the test ends.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Run in the child before the exec, with the descriptor of its stderr.
using InChild = std::function<void(int stderr_fd)>;

inline void exec_corvane(const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(CORVANE_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CORVANE_BINARY, argv.data());
    _exit(127);
}

// A started program, stopped with SIGTERM at the latest when the test ends
// (also when an assertion ends it early).
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { stop(); }
    pid_t pid() const { return pid_; }
    // Exit status after the signal (-1 if it did not exit normally).
    int stop(int sig = SIGTERM)
    {
        if (pid_ <= 0) return status_;
        kill(pid_, sig);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }

private:
    pid_t pid_;
    int status_ = -1;
};

// Runs the corvane program; returns its exit code and stderr text.
inline int run_corvane(const std::vector<std::string>& args, std::string& err_text, const InChild& in_child = {})
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 2);
        dup2(open("/dev/null", O_WRONLY), 1);
        if (in_child) in_child(2);
        exec_corvane(args);
    }
    close(pipefd[1]);
    // A corvane that starts serving instead of refusing would run on: it is
    // given ten seconds, then stopped and reported as -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool timed_out = false;
    char buf[512];
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{pipefd[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0) break;
        err_text.append(buf, n);
    }
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return !timed_out && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// corvane started with stderr on a file, for the tests that read what it
// says while it runs.
class LoggedCorvane {
public:
    explicit LoggedCorvane(const std::vector<std::string>& args, const InChild& in_child = {})
        : child_(spawn(args, in_child, path_))
    {
    }
    ~LoggedCorvane()
    {
        child_.stop();
        unlink(path_.c_str());
    }
    pid_t pid() const { return child_.pid(); }
    std::string log() const
    {
        std::ifstream f(path_);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Waits up to five seconds for text in the log.
    bool wait_for(const std::string& text) const
    {
        for (int i = 0; i < 500; ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int stop(int sig) { return child_.stop(sig); }

private:
    // Starts corvane with stderr on a new file, whose name goes to path.
    static pid_t spawn(const std::vector<std::string>& args, const InChild& in_child, std::string& path)
    {
        char tmpl[] = "/tmp/corvane-log-XXXXXX";
        int fd = mkstemp(tmpl);
        path = tmpl;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fd, 2);
            if (in_child) in_child(2);
            exec_corvane(args);
        }
        close(fd);
        return pid;
    }

    std::string path_; // declared before child_: spawn() fills it
    Child child_;
};

} // namespace test
