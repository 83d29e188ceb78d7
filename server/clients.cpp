// Client records and their bound.
#include "server/clients.h"

namespace corvane {

Client* ClientTable::touch(const MacAddr& mac, std::chrono::steady_clock::time_point now)
{
    auto it = clients_.find(mac);
    if (it == clients_.end()) {
        if (clients_.size() >= capacity_) {
            auto victim = clients_.end();
            for (auto c = clients_.begin(); c != clients_.end(); ++c)
                if (!c->second.has_files && (victim == clients_.end() || c->second.last_seen < victim->second.last_seen))
                    victim = c;
            if (victim == clients_.end()) return nullptr;
            clients_.erase(victim);
        }
        it = clients_.emplace(mac, Client{}).first;
        it->second.mac = mac;
    }
    it->second.last_seen = now;
    return &it->second;
}

Client* ClientTable::find(const MacAddr& mac)
{
    auto it = clients_.find(mac);
    return it == clients_.end() ? nullptr : &it->second;
}

} // namespace corvane
