// The event loop's watchdog. corvane serves every client from one thread, so
// one query stuck in a host call (a share on a hung network mount, a disk
// spinning up) would leave every other client unanswered for as long as the
// kernel keeps it there. A thread of its own looks ten times a second at
// what the loop is doing; once one query has run for longer than the limit
// it takes over the link and answers every well-formed query that arrives
// with "drive not ready" (DOS error 15h: the DOS side passes the status on,
// and programs report it as a drive to try again), built from the frame
// header alone: it never touches the Server, so nothing it answers is run
// or recorded, and a query sent again after the stall runs normally.
//
// The loop's part costs one store when it starts executing a batch of
// frames, one relaxed store per query (which one it is in) and one exchange
// when it leaves the batch; nothing else on the normal path.
//
// Who uses the link: while the loop is inside a batch it touches neither
// the link nor its receive buffers, so only then may the watchdog take over
// (a compare-exchange on the batch mark, which fails once the loop has
// left). Leaving a batch, the loop's exchange tells it whether the watchdog
// holds the link; if so it waits until the watchdog lets go. The watchdog
// looks at the mark after every receive: frames it took before the loop
// left are answered, frames it took after are handed to the loop.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdint.h>
#include <string>
#include <thread>
#include <vector>

#include "server/frame_io.h"
#include "server/link.h"
#include "server/open_files.h"
#include "net/mac.h"
#include "wire/frame.h"

namespace corvane {

// What the watchdog needs to know of the server to answer in its place: the
// same frames it would drop are dropped. Taken once, before the loop runs.
struct StandInRules {
    MacAddr own_mac{};
    std::vector<MacAddr> allow; // empty: every client
    bool require_checksum = false;
    std::array<std::string, drive_count> share_dir; // host directory per drive, for the log
};

// The stand-in's answer to one frame: "drive not ready" built from the
// header alone; false (no answer) for a frame the server would drop, for a
// discovery probe, and for the stuck query sent again (its answer comes when
// it returns). Used by the watchdog and by the lanes of the event loop.
bool stand_in_answer(const StandInRules& rules, const std::vector<uint8_t>& frame, const Query* stuck,
                     const Reply& refusal, std::vector<uint8_t>& reply);
// The log lines of a stall: `stuck` is null when its frame is unknown;
// `refused_scope` says what is refused meanwhile ("every other query").
std::string stall_started_text(const StandInRules& rules, const Query* stuck, Clock::duration stuck_for,
                               const std::string& refused_scope);
std::string stall_over_text(Clock::duration lasted, uint64_t refused);

class Watchdog {
public:
    // `batch` is the loop's receive buffer: the frame of the stuck query is
    // read from it for the log. `log` gets one line when a stall starts and
    // one when it ends, from the watchdog's thread.
    Watchdog(Link& link, const std::vector<std::vector<uint8_t>>& batch, std::chrono::milliseconds limit,
             std::function<void(const std::string&)> log);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts and stops the thread (no thread with a limit of 0).
    void start(StandInRules rules);
    void stop();

    // The loop, around each batch: enter() before the first frame, at(i)
    // before frame i, leave() after the last. leave() is true when the
    // watchdog took the link meanwhile; take_back() then waits for it and
    // moves the frames it received after the loop left into frames and from
    // (returns how many: the loop's next batch).
    void enter(Clock::time_point now)
    {
        uint64_t mark = static_cast<uint64_t>(now.time_since_epoch().count()) & ~taken_bit;
        batch_mark_.store(mark == idle ? 1 : mark, std::memory_order_release);
    }
    void at(size_t i) { current_.store(i, std::memory_order_relaxed); }
    bool leave() { return (batch_mark_.exchange(idle, std::memory_order_acq_rel) & taken_bit) != 0; }
    size_t take_back(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from);

    // Queries answered "drive not ready" so far.
    uint64_t refused() const { return refused_total_.load(std::memory_order_relaxed); }

private:
    static constexpr uint64_t idle = 0;
    static constexpr uint64_t taken_bit = uint64_t{1} << 63;

    void watch();
    void stand_in(uint64_t mark, size_t at, Clock::duration stuck_for);
    bool answer(const std::vector<uint8_t>& frame, const Query* stuck, std::vector<uint8_t>& reply);

    Link& link_;
    const std::vector<std::vector<uint8_t>>& batch_;
    std::chrono::milliseconds limit_;
    std::function<void(const std::string&)> log_;
    StandInRules rules_;

    // The loop's side: the start of the batch it is in (idle outside one),
    // with taken_bit set by the watchdog while it holds the link.
    std::atomic<uint64_t> batch_mark_{idle};
    std::atomic<size_t> current_{0};

    std::thread thread_;
    std::mutex mu_;
    std::condition_variable wake_;   // stop
    std::condition_variable let_go_; // the watchdog left the link
    bool stopping_ = false;
    bool released_ = false; // let go; the loop has not taken back yet
    size_t handed_ = 0;     // frames_[0..handed_) are the loop's
    std::atomic<uint64_t> refused_total_{0};

    // The watchdog's own buffers.
    std::vector<std::vector<uint8_t>> frames_, replies_;
    std::vector<Peer> from_, to_;
    Reply refusal_;
};

} // namespace corvane
