// The single-threaded event loop of the corvane program: poll on the link
// and a stop pipe, hand every frame to the Server, send its reply back to the
// frame's sender, expire idle clients and print the counters now and then.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "server/link.h"
#include "server/server.h"

namespace corvane {

struct LoopOptions {
    std::chrono::seconds stats_every{0}; // 0: no counters
    std::function<void(const std::string&)> log; // counters go here
};

class EventLoop {
public:
    EventLoop(Server& server, Link& link, LoopOptions opt);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs until request_stop(); returns 0, or 1 when polling failed.
    int run();
    // Safe from another thread and from a signal handler.
    void request_stop();
    int stop_fd() const { return stop_pipe_[1]; }

private:
    void drain();

    Server& server_;
    Link& link_;
    LoopOptions opt_;
    int stop_pipe_[2] = {-1, -1};
};

} // namespace corvane
