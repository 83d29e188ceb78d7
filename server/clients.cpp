// Client records and their bound.
#include "server/clients.h"

namespace corvane {

// Keeps one record per MAC address in a hash map and hands out pointers into it, which stay valid
// until that record is erased; add() on a known address only refreshes its time.
Client* ClientTable::add(const MacAddr& mac, std::chrono::steady_clock::time_point now)
{
    Client& c = clients_[mac];
    c.mac = mac;
    c.last_seen = now;
    return &c;
}

Client* ClientTable::least_recent(const std::function<bool(const Client&)>& may_go)
{
    Client* victim = nullptr;
    // may_go is asked only about clients older than the best so far.
    for (auto& [mac, c] : clients_)
        if ((!victim || c.last_seen < victim->last_seen) && may_go(c)) victim = &c;
    return victim;
}

Client* ClientTable::find(const MacAddr& mac)
{
    auto it = clients_.find(mac);
    return it == clients_.end() ? nullptr : &it->second;
}

} // namespace corvane
