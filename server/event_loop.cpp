// poll() over the link; a batch of frames in, a batch of replies out.
#include "server/event_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "server/client_pulse.h"
#include "wire/dos_errors.h"

namespace corvane {

namespace {
// How often idle clients are looked for, and the loop's longest sleep.
constexpr int tick_ms = 1000;
// Batches taken per wake-up before looking at the clock again.
constexpr int bursts = 16;
// With lanes: how often the loop looks for a lane stuck in one query (a
// stall is noticed between the limit and the limit plus this), and the
// frames that may wait for one lane before more are dropped.
constexpr int lane_look_ms = 100;
constexpr size_t lane_queue_max = 4096;
// How long a lane looks for its next frame before it sleeps.
constexpr auto lane_spin = std::chrono::microseconds(50);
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

// A lane: one server and its thread, fed by the loop.
struct EventLoop::Lane {
    struct Item {
        std::vector<uint8_t> frame;
        Peer from;
    };
    Server* server = nullptr;
    std::string drives; // "C: D:", for the log
    std::thread thread;
    std::mutex mu;
    std::condition_variable wake;
    std::deque<Item> queue;
    bool stopping = false;
    bool waiting = false; // the thread sleeps: the next frame must wake it
    bool to_wake = false; // frames came in this batch while it slept
    // The frame being run and since when: read by the loop while running.
    std::vector<uint8_t> current;
    bool running = false;
    Clock::time_point since{};
    // Stuck past the limit: the loop answers for it until it returns.
    bool stalled = false;
    bool stuck_known = false;
    Query stuck; // points into `current`
    uint64_t refused = 0;
};

EventLoop::EventLoop(Server& server, Link& link, LoopOptions opt)
    : server_(server), servers_{&server}, link_(link), opt_(std::move(opt)), in_(batch), out_(batch), from_(batch),
      to_(batch), watch_(link_, in_, opt_.stall_limit, opt_.events)
{
    lane_of_.fill(0);
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    receive_buffer_ = link_.set_receive_buffer(receive_buffer_for(server_.max_clients()));
}

EventLoop::EventLoop(const std::vector<Server*>& lanes, const std::array<int, drive_count>& lane_of, Link& link,
                     LoopOptions opt)
    : EventLoop(*lanes.at(0), link, std::move(opt))
{
    if (lanes.size() < 2) return;
    servers_ = lanes;
    lane_of_ = lane_of;
    size_t clients = 0;
    for (Server* s : servers_) {
        auto l = std::make_unique<Lane>();
        l->server = s;
        clients += s->max_clients();
        lanes_.push_back(std::move(l));
    }
    for (uint8_t d = 0; d < drive_count; ++d) {
        if (lane_of_[d] < 0) continue;
        std::string& t = lanes_[lane_of_[d]]->drives;
        t += std::string(t.empty() ? "" : " ") + static_cast<char>('A' + d) + ':';
    }
    receive_buffer_ = link_.set_receive_buffer(receive_buffer_for(clients));
    refusal_.fail(err_drive_not_ready);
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
    for (uint8_t d = 0; d < drive_count; ++d)
        r.share_dir[d] = servers_[lane_of_[d] < 0 ? 0 : lane_of_[d]]->share_dir(d);
    return r;
}

int EventLoop::run()
{
    if (!lanes_.empty()) return run_lanes();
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
        log_stats_if_due(server_, now, next_stats, frames_at_last_stats);
    }
}

void EventLoop::log_stats_if_due(const Server& srv, Clock::time_point now, Clock::time_point& next_stats,
                                 uint64_t& frames_at_last_stats) const
{
    if (opt_.stats_every.count() <= 0 || now < next_stats || !opt_.log) return;
    // Printed when something arrived since the last time.
    if (srv.counters().frames != frames_at_last_stats) opt_.log(srv.stats_text());
    frames_at_last_stats = srv.counters().frames;
    next_stats = now + opt_.stats_every;
}

int EventLoop::run_lanes()
{
    rules_ = stand_in_rules();
    for (auto& l : lanes_) l->thread = std::thread([this, &l] { serve(*l); });
    struct StopLanes {
        std::vector<std::unique_ptr<Lane>>& lanes;
        ~StopLanes()
        {
            for (auto& l : lanes) {
                {
                    std::lock_guard<std::mutex> lk(l->mu);
                    l->stopping = true;
                }
                l->wake.notify_all();
            }
            // A lane stuck in the host is waited for, as the loop itself
            // would be with one server.
            for (auto& l : lanes) l->thread.join();
        }
    } stop_lanes{lanes_};
    for (;;) {
        pollfd fds[2] = {{link_.fd(), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int n = poll(fds, 2, lane_look_ms);
        if (n < 0 && errno != EINTR) return 1;
        if (n > 0 && (fds[1].revents & POLLIN)) return 0;
        if (n > 0 && (fds[0].revents & (POLLIN | POLLERR))) route();
        look_for_stalls(Clock::now());
    }
}

void EventLoop::route()
{
    const std::shared_ptr<ClientPulse>& pulse = server_.options().pulse;
    for (int round = 0; round < bursts; ++round) {
        size_t n = link_.receive_many(in_, from_, batch);
        if (n == 0) break;
        auto now = Clock::now();
        for (size_t i = 0; i < n; ++i) {
            if (in_[i].empty()) continue;
            // Frames of no drive of ours go to the first server, which drops
            // and counts them.
            Query q;
            int k = 0;
            if (parse_query(in_[i].data(), in_[i].size(), rules_.own_mac, q) == Drop::none && q.drive < drive_count &&
                lane_of_[q.drive] >= 0) {
                k = lane_of_[q.drive];
                if (pulse) pulse->heard(q.src, q.seq, q.broadcast, now);
            }
            Lane& l = *lanes_[k];
            std::unique_lock<std::mutex> lk(l.mu);
            stall_if_stuck(l, now);
            if (l.stalled) {
                refuse(l, in_[i], from_[i]);
            } else if (l.queue.size() < lane_queue_max) {
                l.queue.push_back({std::move(in_[i]), from_[i]});
                l.to_wake = l.waiting;
            } // else dropped: the client sends it again
        }
        // One wake-up per sleeping lane and batch.
        for (auto& l : lanes_) {
            std::unique_lock<std::mutex> lk(l->mu);
            if (!std::exchange(l->to_wake, false)) continue;
            lk.unlock();
            l->wake.notify_one();
        }
        send_refusals();
    }
}

// With the lane's lock held: a lane in one query past the limit stalls.
void EventLoop::stall_if_stuck(Lane& l, Clock::time_point now)
{
    if (l.stalled || !l.running || opt_.stall_limit.count() <= 0 || now - l.since < opt_.stall_limit) return;
    begin_stall(l, now);
}

void EventLoop::look_for_stalls(Clock::time_point now)
{
    for (auto& l : lanes_) {
        std::lock_guard<std::mutex> lk(l->mu);
        stall_if_stuck(*l, now);
    }
    send_refusals();
}

// With the lane's lock held: what waits for the lane is answered now.
void EventLoop::begin_stall(Lane& l, Clock::time_point now)
{
    l.stalled = true;
    l.refused = 0;
    l.stuck_known =
        !l.current.empty() && parse_query(l.current.data(), l.current.size(), rules_.own_mac, l.stuck) == Drop::none;
    if (opt_.events)
        opt_.events(stall_started_text(rules_, l.stuck_known ? &l.stuck : nullptr, now - l.since,
                                       "every other query for " + l.drives));
    for (Lane::Item& it : l.queue) refuse(l, it.frame, it.from);
    l.queue.clear();
}

void EventLoop::refuse(Lane& l, std::vector<uint8_t>& frame, const Peer& from)
{
    if (refusals_ == batch) send_refusals();
    if (!stand_in_answer(rules_, frame, l.stuck_known ? &l.stuck : nullptr, refusal_, out_[refusals_])) return;
    to_[refusals_++] = from;
    ++l.refused;
}

void EventLoop::send_refusals()
{
    if (!refusals_) return;
    std::lock_guard<std::mutex> lk(send_mu_);
    for (size_t i = 0; i < refusals_; ++i) link_.send(out_[i].data(), out_[i].size(), to_[i]);
    refusals_ = 0;
}

void EventLoop::serve(Lane& l)
{
    Server& srv = *l.server;
    std::vector<uint8_t> reply;
    auto next_tick = Clock::now() + std::chrono::milliseconds(tick_ms);
    auto next_stats = Clock::now() + opt_.stats_every;
    uint64_t frames_at_last_stats = 0;
    std::unique_lock<std::mutex> lk(l.mu);
    for (;;) {
        // A moment of looking before sleeping: under load the next frame is
        // there by then, and neither a wake-up nor its latency is paid.
        for (auto spin_end = Clock::now() + lane_spin; l.queue.empty() && !l.stopping && Clock::now() < spin_end;) {
            lk.unlock();
            std::this_thread::yield();
            lk.lock();
        }
        l.waiting = true;
        l.wake.wait_until(lk, next_tick, [&] { return l.stopping || !l.queue.empty(); });
        l.waiting = false;
        if (l.stopping) return;
        auto now = Clock::now();
        if (!l.queue.empty()) {
            Peer to = l.queue.front().from;
            l.current = std::move(l.queue.front().frame);
            l.queue.pop_front();
            l.running = true;
            l.since = now;
            lk.unlock();
            bool answer = srv.handle(l.current.data(), l.current.size(), now, reply);
            if (answer) {
                std::lock_guard<std::mutex> send(send_mu_);
                link_.send(reply.data(), reply.size(), to);
            }
            lk.lock();
            l.running = false;
            if (l.stalled) {
                l.stalled = false;
                if (opt_.events) opt_.events(stall_over_text(Clock::now() - l.since, l.refused));
            }
        }
        if (now < next_tick) continue;
        lk.unlock();
        srv.expire_idle(now);
        log_stats_if_due(srv, now, next_stats, frames_at_last_stats);
        next_tick = now + std::chrono::milliseconds(tick_ms);
        lk.lock();
    }
}

} // namespace corvane
