// The watchdog's thread: looking at the loop, standing in for it on the link
// while one query is stuck, and giving the link back.
#include "server/watchdog.h"

#include <poll.h>
#include <stdio.h>

#include <algorithm>

#include "server/server.h"
#include "wire/dos_errors.h"

namespace corvane {

namespace {
// How often the loop is looked at: a stall is noticed between the limit and
// the limit plus twice this.
constexpr auto look_every = std::chrono::milliseconds(100);
// The longest the watchdog waits on the link before looking whether the loop
// is back: what the loop may wait for the link after a stall.
constexpr int stand_in_poll_ms = 10;
constexpr size_t batch = 64;

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
} // namespace

Watchdog::Watchdog(Link& link, const std::vector<std::vector<uint8_t>>& loop_batch, std::chrono::milliseconds limit,
                   std::function<void(const std::string&)> log)
    : link_(link), batch_(loop_batch), limit_(limit), log_(std::move(log)), frames_(batch), replies_(batch),
      from_(batch), to_(batch)
{
    refusal_.fail(err_drive_not_ready);
}

Watchdog::~Watchdog() { stop(); }

void Watchdog::start(StandInRules rules)
{
    if (limit_.count() <= 0 || thread_.joinable()) return;
    rules_ = std::move(rules);
    stopping_ = false;
    thread_ = std::thread([this] { watch(); });
}

void Watchdog::stop()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

size_t Watchdog::take_back(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from)
{
    std::unique_lock<std::mutex> lk(mu_);
    let_go_.wait(lk, [this] { return released_; });
    released_ = false;
    size_t n = std::min(handed_, frames.size());
    for (size_t i = 0; i < n; ++i) {
        std::swap(frames[i], frames_[i]);
        from[i] = from_[i];
    }
    handed_ = 0;
    return n;
}

void Watchdog::watch()
{
    // The batch and query the loop was in at the last look, and since when.
    uint64_t seen = idle;
    size_t seen_at = 0;
    Clock::time_point since{};
    std::unique_lock<std::mutex> lk(mu_);
    while (!stopping_) {
        wake_.wait_for(lk, look_every);
        if (stopping_ || released_) continue; // released_: the loop has yet to take the link back
        uint64_t mark = batch_mark_.load(std::memory_order_acquire);
        size_t at = current_.load(std::memory_order_relaxed);
        auto now = Clock::now();
        if (mark == idle || mark != seen || at != seen_at) {
            seen = mark;
            seen_at = at;
            since = now;
            continue;
        }
        if (now - since < limit_) continue;
        // Fails when the loop has left the batch since the load.
        if (!batch_mark_.compare_exchange_strong(mark, mark | taken_bit, std::memory_order_acq_rel)) continue;
        lk.unlock();
        stand_in(mark | taken_bit, at, now - since);
        lk.lock();
        released_ = true;
        seen = idle;
        let_go_.notify_all();
    }
}

void Watchdog::stand_in(uint64_t mine, size_t at, Clock::duration stuck_for)
{
    // The loop is inside the batch and will not touch its frames before it
    // has the link back, which waits for us.
    Query stuck;
    const std::vector<uint8_t>& f = batch_[at];
    bool known = !f.empty() && parse_query(f.data(), f.size(), rules_.own_mac, stuck) == Drop::none;
    auto started = Clock::now() - stuck_for;
    if (log_) log_(stall_started_text(rules_, known ? &stuck : nullptr, stuck_for, "every other query"));

    uint64_t refused = 0;
    size_t handed = 0;
    for (;;) {
        if (batch_mark_.load(std::memory_order_acquire) != mine) break;
        pollfd p{link_.fd(), POLLIN, 0};
        (void)poll(&p, 1, stand_in_poll_ms);
        size_t n = link_.receive_many(frames_, from_, batch);
        if (n == 0) continue;
        // Taken after the loop left its batch: the loop's frames.
        if (batch_mark_.load(std::memory_order_acquire) != mine) {
            handed = n;
            break;
        }
        size_t k = 0;
        for (size_t i = 0; i < n; ++i)
            if (answer(frames_[i], known ? &stuck : nullptr, replies_[k])) to_[k++] = from_[i];
        if (k) link_.send_many(replies_, to_, k);
        refused += k;
    }
    refused_total_.fetch_add(refused, std::memory_order_relaxed);
    if (log_) log_(stall_over_text(Clock::now() - started, refused));
    std::lock_guard<std::mutex> lk(mu_);
    handed_ = handed;
}

bool Watchdog::answer(const std::vector<uint8_t>& frame, const Query* stuck, std::vector<uint8_t>& reply)
{
    return stand_in_answer(rules_, frame, stuck, refusal_, reply);
}

bool stand_in_answer(const StandInRules& rules, const std::vector<uint8_t>& frame, const Query* stuck,
                     const Reply& refusal, std::vector<uint8_t>& reply)
{
    Query q;
    if (frame.empty() || parse_query(frame.data(), frame.size(), rules.own_mac, q) != Drop::none) return false;
    if (!rules.allow.empty() && std::find(rules.allow.begin(), rules.allow.end(), q.src) == rules.allow.end())
        return false;
    if (rules.require_checksum && !q.checksum) return false;
    // A probe: another server may have the drive; ours could only fail it.
    if (q.broadcast) return false;
    // The stuck query sent again: its answer comes when it returns.
    if (stuck && q.src == stuck->src && q.seq == stuck->seq && q.func == stuck->func) return false;
    build_reply(q, rules.own_mac, refusal, reply);
    return true;
}

std::string stall_started_text(const StandInRules& rules, const Query* stuck, Clock::duration stuck_for,
                               const std::string& refused_scope)
{
    char line[512];
    if (stuck) {
        const std::string& dir = stuck->drive < drive_count ? rules.share_dir[stuck->drive] : std::string();
        snprintf(line, sizeof line,
                 "stall: the %s query (function %02Xh) of client %s on drive %c:%s%s has not returned for %lld "
                 "ms; until it does %s is answered \"drive not ready\"",
                 function_name(stuck->func), stuck->func, mac_text(stuck->src).c_str(),
                 stuck->drive < drive_count ? 'A' + stuck->drive : '?', dir.empty() ? "" : " = ", dir.c_str(),
                 ms(stuck_for), refused_scope.c_str());
    } else {
        snprintf(line, sizeof line,
                 "stall: a query has not returned for %lld ms; until it does %s is answered \"drive not ready\"",
                 ms(stuck_for), refused_scope.c_str());
    }
    return line;
}

std::string stall_over_text(Clock::duration lasted, uint64_t refused)
{
    char line[200];
    snprintf(line, sizeof line,
             "stall over: the query returned after %lld ms; %llu quer%s answered \"drive not ready\" meanwhile",
             ms(lasted), static_cast<unsigned long long>(refused), refused == 1 ? "y" : "ies");
    return line;
}

} // namespace corvane
