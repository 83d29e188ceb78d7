/*
 * Keeps one record per client MAC under a single mutex. heard() updates it for each query, and
 * beat() returns a copy, so a reader on another thread never holds a reference into the map.
 */
#include "server/client_pulse.h"

#include <iterator>

namespace corvane {

namespace {
constexpr uint8_t first_seq = 1;
constexpr uint8_t restart_seq_min = 1;
constexpr uint8_t restart_seq_max = 249;
} // namespace

bool sequence_began_again(bool seen, uint8_t last_seq, uint8_t seq)
{
    // A 1 after a 1 would pass this test, but heard() has by then taken it for a resend.
    return seen && seq == first_seq && last_seq >= restart_seq_min && last_seq <= restart_seq_max;
}

void ClientPulse::heard(const MacAddr& mac, uint8_t seq, bool probe, std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lk(mu_);
    auto it = clients_.find(mac);
    if (it == clients_.end()) {
        if (clients_.size() >= capacity_) {
            for (auto k = clients_.begin(); k != clients_.end();)
                k = now - k->second.beat.heard > forget_after_ ? clients_.erase(k) : std::next(k);
            // When no record is old enough to drop, the query goes unrecorded and beat() keeps
            // returning zeros for this client.
            if (clients_.size() >= capacity_) return;
        }
        it = clients_.emplace(mac, Entry{}).first;
    }
    Entry& e = it->second;
    e.beat.heard = now;
    // A resend carries the number of the query it repeats.
    bool repeat = e.seq_seen && seq == e.last_seq;
    if (!repeat) {
        if (probe)
            ++e.beat.probes;
        else if (sequence_began_again(e.seq_seen, e.last_seq, seq))
            ++e.beat.restarts;
    }
    e.seq_seen = true;
    e.last_seq = seq;
}

ClientPulse::Beat ClientPulse::beat(const MacAddr& mac) const
{
    std::lock_guard<std::mutex> lk(mu_);
    auto it = clients_.find(mac);
    return it == clients_.end() ? Beat{} : it->second.beat;
}

} // namespace corvane
