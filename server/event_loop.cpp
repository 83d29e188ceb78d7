// poll() over the link; a batch of frames in, a batch of replies out.
#include "server/event_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {
// How often idle clients are looked for, and the loop's longest sleep.
constexpr int tick_ms = 1000;
// Batches taken per wake-up before looking at the clock again.
constexpr int bursts = 16;
// What one queued datagram of the largest frame costs the kernel's receive
// buffer (the frame plus its buffer overhead, rounded up), and the frames
// counted per client: a query and a retransmission of it.
constexpr size_t queued_frame_cost = 4096;
constexpr size_t frames_per_client = 2;
constexpr size_t min_receive_buffer = 1 << 20;
constexpr size_t max_receive_buffer = 32 << 20;
} // namespace

size_t receive_buffer_for(size_t clients)
{
    size_t want = clients * frames_per_client * queued_frame_cost;
    return std::clamp(want, min_receive_buffer, max_receive_buffer);
}

EventLoop::EventLoop(Server& server, Link& link, LoopOptions opt)
    : server_(server), link_(link), opt_(std::move(opt)), in_(batch), out_(batch), from_(batch), to_(batch),
      watch_(link_, in_, opt_.stall_limit, opt_.events)
{
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    receive_buffer_ = link_.set_receive_buffer(receive_buffer_for(server_.max_clients()));
}

EventLoop::~EventLoop()
{
    for (int fd : stop_pipe_)
        if (fd >= 0) close(fd);
}

void EventLoop::request_stop()
{
    char b = 1;
    if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], &b, 1);
}

void EventLoop::drain()
{
    for (int round = 0; round < bursts || handed_; ++round) {
        size_t n = handed_ ? std::exchange(handed_, 0) : link_.receive_many(in_, from_, batch);
        // Until the queue is empty: under load more frames have come in
        // meanwhile, and taking them now saves a poll per batch.
        if (n == 0) return;
        auto now = Clock::now();
        size_t replies = 0;
        watch_.enter(now);
        for (size_t i = 0; i < n; ++i) {
            watch_.at(i);
            if (in_[i].empty()) continue;
            if (server_.handle(in_[i].data(), in_[i].size(), now, out_[replies])) to_[replies++] = from_[i];
        }
        // The watchdog held the link: what it took after we left is ours.
        if (watch_.leave()) handed_ = watch_.take_back(in_, from_);
        if (replies) link_.send_many(out_, to_, replies);
    }
}

StandInRules EventLoop::stand_in_rules() const
{
    StandInRules r;
    const ServerOptions& o = server_.options();
    r.own_mac = server_.mac();
    r.allow = o.allow;
    r.require_checksum = o.checksum == ChecksumPolicy::require;
    for (uint8_t d = 0; d < drive_count; ++d) r.share_dir[d] = server_.share_dir(d);
    return r;
}

int EventLoop::run()
{
    watch_.start(stand_in_rules());
    struct StopWatch {
        Watchdog& w;
        ~StopWatch() { w.stop(); }
    } stop_watch{watch_};
    auto next_tick = Clock::now();
    auto next_stats = Clock::now() + opt_.stats_every;
    uint64_t frames_at_last_stats = 0;
    for (;;) {
        pollfd fds[2] = {{link_.fd(), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int n = poll(fds, 2, tick_ms);
        if (n < 0 && errno != EINTR) return 1;
        if (n > 0 && (fds[1].revents & POLLIN)) return 0;
        if (n > 0 && (fds[0].revents & (POLLIN | POLLERR))) drain();
        auto now = Clock::now();
        if (now >= next_tick) {
            server_.expire_idle(now);
            next_tick = now + std::chrono::milliseconds(tick_ms);
        }
        if (opt_.stats_every.count() > 0 && now >= next_stats && opt_.log) {
            // Printed when something arrived since the last time.
            if (server_.counters().frames != frames_at_last_stats) opt_.log(server_.stats_text());
            frames_at_last_stats = server_.counters().frames;
            next_stats = now + opt_.stats_every;
        }
    }
}

} // namespace corvane
