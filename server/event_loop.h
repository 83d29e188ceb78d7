// The single-threaded event loop of the corvane program: poll on the link
// and a stop pipe, hand every frame to the Server, send its reply back to the
// frame's sender, expire idle clients and print the counters now and then.
//
// Frames are taken and replies sent in batches (one system call each way
// per burst where the link allows), and the link's receive buffer is sized
// for the clients the server may serve, so that all of them sending at once
// (say after a power cut) overflows nothing.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
    // The receive buffer the kernel granted (0 when unknown).
    size_t receive_buffer() const { return receive_buffer_; }

private:
    void drain();

    Server& server_;
    Link& link_;
    LoopOptions opt_;
    // Frames per batch, and the batch buffers.
    static constexpr size_t batch = 64;
    std::vector<std::vector<uint8_t>> in_, out_;
    std::vector<Peer> from_, to_;
    int stop_pipe_[2] = {-1, -1};
    size_t receive_buffer_ = 0;
};

// The receive buffer for a server of `clients` clients: room for a
// retransmitted query of the largest size from each at once.
size_t receive_buffer_for(size_t clients);

} // namespace corvane
