// What the server remembers per client (keyed by MAC): the last query and its
// reply, so a repeated query (a retransmission after a lost reply) is answered
// again without running a second time, the time of its last query for the
// idle expiry, and its counters.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <unordered_map>
#include <stdint.h>
#include <vector>

#include "net/mac.h"

namespace corvane {

struct ClientCounters {
    uint64_t queries = 0; // queries executed
    uint64_t replays = 0; // repeated queries answered from the cache
    uint64_t errors = 0;  // replies with a DOS error status
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
    uint64_t starts = 0;   // discovery probes (the client started over)
    uint64_t expiries = 0; // times its files were closed for idleness
};

struct Client {
    MacAddr mac{};
    std::chrono::steady_clock::time_point last_seen{};
    std::vector<uint8_t> last_query; // frame bytes from the version byte to the end
    std::vector<uint8_t> last_reply; // the whole reply frame
    std::chrono::steady_clock::time_point last_reply_at{};
    bool has_files = false;
    bool present = false; // heard from since it appeared or since it last went silent
    bool seq_seen = false;
    uint8_t last_seq = 0; // sequence number of its latest new query
    // Where the server follows a ClientPulse: the probes and restarts seen.
    bool pulse_followed = false;
    uint32_t probes_seen = 0, restarts_seen = 0;
    std::deque<uint16_t> searches; // directory values of its latest searches, oldest first
    ClientCounters counters;
};

class ClientTable {
public:
    explicit ClientTable(size_t capacity) : capacity_(capacity) {}
    bool full() const { return clients_.size() >= capacity_; }
    // The record of a new client (the caller makes room first when full).
    Client* add(const MacAddr& mac, std::chrono::steady_clock::time_point now);
    Client* find(const MacAddr& mac);
    void erase(const MacAddr& mac) { clients_.erase(mac); }
    // The least recently seen client that `may_go` accepts; null for none.
    Client* least_recent(const std::function<bool(const Client&)>& may_go);
    using Map = std::unordered_map<MacAddr, Client, MacHash>;
    const Map& all() const { return clients_; }
    Map& all() { return clients_; }

private:
    size_t capacity_;
    Map clients_;
};

} // namespace corvane
