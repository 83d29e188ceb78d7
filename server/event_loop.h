// The single-threaded event loop of the corvane program: poll on the link
// and a stop pipe, hand every frame to the Server, send its reply back to the
// frame's sender, expire idle clients and print the counters now and then.
//
// Frames are taken and replies sent in batches (one system call each way
// per burst where the link allows), and the link's receive buffer is sized
// for the clients the server may serve, so that all of them sending at once
// (say after a power cut) overflows nothing. A watchdog answers "drive not
// ready" in the loop's place while one query is stuck in a host call
// (server/watchdog.h).
#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/link.h"
#include "server/server.h"
#include "server/watchdog.h"

namespace corvane {

struct LoopOptions {
    std::chrono::seconds stats_every{0};         // 0: no counters
    std::function<void(const std::string&)> log; // counters go here
    // A query running longer than this makes the watchdog answer the others
    // "drive not ready" until it returns; 0: no watchdog.
    std::chrono::milliseconds stall_limit{1000};
    // One line (no newline) when a stall starts and one when it ends; called
    // from the watchdog's thread.
    std::function<void(const std::string&)> events;
};

class EventLoop {
public:
    // One server for every drive: frames are handled on the loop's thread.
    EventLoop(Server& server, Link& link, LoopOptions opt);
    // Several servers behind one link (server/lanes.h): each runs on a
    // thread of its own, in arrival order, and the loop hands it the frames
    // of its drives. While one has been inside a single query for longer
    // than the stall limit, the loop itself answers the queries for its
    // drives "drive not ready" (never the stuck query's resend), running
    // and recording none of them; the other servers go on as before.
    EventLoop(const std::vector<Server*>& lanes, const std::array<int, drive_count>& lane_of, Link& link,
              LoopOptions opt);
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
    struct Lane;
    void drain();
    StandInRules stand_in_rules() const;
    // One server's counters in the log when they are due: each stats_every,
    // and only when frames arrived since the last time.
    void log_stats_if_due(const Server& srv, Clock::time_point now, Clock::time_point& next_stats,
                          uint64_t& frames_at_last_stats) const;
    int run_lanes();
    void route();
    void look_for_stalls(Clock::time_point now);
    void stall_if_stuck(Lane& l, Clock::time_point now);
    void begin_stall(Lane& l, Clock::time_point now);
    void refuse(Lane& l, std::vector<uint8_t>& frame, const Peer& from);
    void send_refusals();
    void serve(Lane& l);

    Server& server_;
    std::vector<Server*> servers_;
    std::array<int, drive_count> lane_of_{};
    std::vector<std::unique_ptr<Lane>> lanes_; // empty: one server, run inline
    std::mutex send_mu_;                       // lanes send from their threads
    StandInRules rules_;
    Reply refusal_;
    size_t refusals_ = 0; // out_[0..refusals_) to to_[0..), waiting to go
    Link& link_;
    LoopOptions opt_;
    // Frames per batch, and the batch buffers.
    static constexpr size_t batch = 64;
    std::vector<std::vector<uint8_t>> in_, out_;
    std::vector<Peer> from_, to_;
    int stop_pipe_[2] = {-1, -1};
    size_t receive_buffer_ = 0;
    Watchdog watch_;
    size_t handed_ = 0; // in_[0..handed_) came from the watchdog: the next batch
};

// The receive buffer for a server of `clients` clients: room for a
// retransmitted query of the largest size from each at once.
size_t receive_buffer_for(size_t clients);

} // namespace corvane
