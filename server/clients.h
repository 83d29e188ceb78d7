// What the server remembers per client (keyed by MAC): the last query and its
// reply, so a repeated query (a retransmission after a lost reply) is answered
// again without running a second time, the time of its last query for the
// idle expiry, and its counters.
#pragma once
#include <chrono>
#include <map>
#include <stdint.h>
#include <vector>

#include "server/wire.h"

namespace corvane {

struct ClientCounters {
    uint64_t queries = 0;   // queries executed
    uint64_t replays = 0;   // repeated queries answered from the cache
    uint64_t errors = 0;    // replies with a DOS error status
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
    uint64_t starts = 0;    // discovery probes (the client started over)
    uint64_t expiries = 0;  // times its files were closed for idleness
};

struct Client {
    MacAddr mac{};
    std::chrono::steady_clock::time_point last_seen{};
    std::vector<uint8_t> last_query; // frame bytes from the version byte to the end
    std::vector<uint8_t> last_reply; // the whole reply frame
    std::chrono::steady_clock::time_point last_reply_at{};
    bool has_files = false;
    bool present = false; // heard from since it appeared or since it last went silent
    ClientCounters counters;
};

class ClientTable {
public:
    explicit ClientTable(size_t capacity) : capacity_(capacity) {}
    // The client's record, created on first contact; when the table is full
    // the longest-idle client without open files makes room. Null when every
    // slot holds a client with open files.
    Client* touch(const MacAddr& mac, std::chrono::steady_clock::time_point now);
    Client* find(const MacAddr& mac);
    const std::map<MacAddr, Client>& all() const { return clients_; }
    std::map<MacAddr, Client>& all() { return clients_; }

private:
    size_t capacity_;
    std::map<MacAddr, Client> clients_;
};

} // namespace corvane
