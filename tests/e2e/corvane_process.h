// A corvane server in a process of its own, as a user starts it: the real
// binary with a scratch share, its trace on a file the test reads back. Over
// UDP it listens on a free loopback port; over AF_PACKET it runs inside a
// network namespace (through "ip netns exec") on one end of a veth pair.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Per function code: queries run, and replies resent from the replay cache.
struct TraceCounts {
    std::map<uint8_t, int> executed;
    std::map<uint8_t, int> replayed;
    int run(uint8_t fn) const { return executed.count(fn) ? executed.at(fn) : 0; }
    int resent(uint8_t fn) const { return replayed.count(fn) ? replayed.at(fn) : 0; }
};

class CorvaneProcess {
public:
    // Starts corvane on UDP 127.0.0.1 with these share arguments ("C=/dir").
    static CorvaneProcess udp(const std::vector<std::string>& shares);
    // Starts corvane in namespace ns on interface iface.
    static CorvaneProcess in_netns(const std::string& ns, const std::string& iface,
                                   const std::vector<std::string>& shares);
    CorvaneProcess(CorvaneProcess&& o) noexcept;
    ~CorvaneProcess();

    bool running() const { return pid_ > 0; }
    // "127.0.0.1:PORT" for udp().
    const std::string& address() const { return address_; }
    // Everything corvane wrote to stderr so far (its trace, its messages).
    std::string log() const;
    TraceCounts trace() const;
    // Stops the server (SIGTERM) and returns its exit status.
    int stop();

private:
    CorvaneProcess() = default;
    bool start(const std::vector<std::string>& argv);

    pid_t pid_ = -1;
    std::string address_;
    std::string log_path_;
};

// A free UDP port on 127.0.0.1 (bound and released at once).
int free_udp_port();
