// poll() over the link; one frame in, at most one frame out.
#include "server/event_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace corvane {

namespace {
// How often idle clients are looked for, and the loop's longest sleep.
constexpr int tick_ms = 1000;
// Frames taken per wake-up before looking at the clock again.
constexpr int burst = 64;
} // namespace

EventLoop::EventLoop(Server& server, Link& link, LoopOptions opt) : server_(server), link_(link), opt_(std::move(opt))
{
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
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
    std::vector<uint8_t> frame, reply;
    Peer from;
    for (int i = 0; i < burst && link_.receive(frame, from); ++i) {
        if (frame.empty()) continue;
        if (server_.handle(frame.data(), frame.size(), Clock::now(), reply)) link_.send(reply.data(), reply.size(), from);
    }
}

int EventLoop::run()
{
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
