// The in-process server; see embedded_server.h.
#include "lab/shell/embedded_server.h"

namespace {
// Idle clients are looked for now and then, not on every poll.
constexpr int steps_per_expiry = 4096;
} // namespace

std::unique_ptr<EmbeddedServer> EmbeddedServer::create(const std::vector<corvane::ShareSpec>& shares,
                                                       const MacAddr& mac, std::string& error)
{
    corvane::ServerOptions opt;
    opt.own_mac = mac;
    std::unique_ptr<corvane::Server> s = corvane::Server::create(shares, opt, error);
    if (!s) return nullptr;
    return std::unique_ptr<EmbeddedServer>(new EmbeddedServer(std::move(s)));
}

bool EmbeddedServer::step()
{
    bool any = false;
    Frame f;
    std::vector<uint8_t> reply;
    // A frame that handle gives no reply to still sets the result to true, because the flag
    // records arrival.
    while (pair_.b().receive(f)) {
        any = true;
        if (server_->handle(f.data(), f.size(), corvane::Clock::now(), reply)) pair_.b().send(reply);
    }
    // The count is of calls, not frames, so idle clients expire on a quiet link too: calls 1 to
    // 4095 only count, and call 4096 resets the counter and runs the expiry.
    if (++steps_since_expiry_ >= steps_per_expiry) {
        steps_since_expiry_ = 0;
        server_->expire_idle(corvane::Clock::now());
    }
    return any;
}
