// The lab's socket links; see net_links.h.
#include "lab/shell/net_links.h"

#include <netdb.h>
#include <string.h>

#include "server/link.h"

namespace {

// Fits corvane's socket links to the lab's HostLink interface, so the packet side need not know
// which kind of network it is on. Both open functions end in the same adapter and differ in the
// destination it stores: the UDP client resolves the server once and every send goes to that
// address, while the raw interface gets an empty peer. The adapter owns the link it wraps.
class CorvaneLinkAdapter : public HostLink {
public:
    CorvaneLinkAdapter(std::unique_ptr<corvane::Link> l, corvane::Peer to, std::string text)
        : l_(std::move(l)), to_(to), text_(std::move(text))
    {
    }
    void send(const Frame& f) override { l_->send(f.data(), f.size(), to_); }
    bool receive(Frame& f) override
    {
        corvane::Peer from;
        // An empty frame does not mean the queue is drained, so the loop goes on until a frame
        // with content turns up or the link has none left.
        while (l_->receive(f, from))
            if (!f.empty()) return true; // empty: taken but not a frame for us
        return false;
    }
    int fd() const override { return l_->fd(); }
    std::string describe() const override { return text_; }
    std::optional<MacAddr> hw_mac() const override { return l_->hw_mac(); }

private:
    std::unique_ptr<corvane::Link> l_;
    corvane::Peer to_;
    std::string text_;
};

} // namespace

std::unique_ptr<HostLink> open_udp_client(const std::string& server, std::string& error)
{
    std::string host, port;
    if (!corvane::split_host_port(server, host, port)) {
        error = "--udp wants HOST:PORT, got '" + server + "'";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
        error = "--udp " + server + ": " + gai_strerror(rc);
        return nullptr;
    }
    corvane::Peer to;
    // Only the first address found is used. It is copied, and its family noted, before
    // freeaddrinfo releases the list.
    memcpy(&to.addr, res->ai_addr, res->ai_addrlen);
    to.len = res->ai_addrlen;
    const bool v6 = res->ai_family == AF_INET6;
    freeaddrinfo(res);
    std::unique_ptr<corvane::Link> l = corvane::open_udp_link(v6 ? "[::]:0" : "0.0.0.0:0", error);
    if (!l) return nullptr;
    return std::make_unique<CorvaneLinkAdapter>(std::move(l), to, "udp " + server);
}

std::unique_ptr<HostLink> open_iface_client(const std::string& iface, std::string& error)
{
    std::unique_ptr<corvane::Link> l = corvane::open_packet_link(iface, error);
    if (!l) return nullptr;
    // The text is fetched first because l is null once it has been moved into the adapter.
    std::string text = l->describe();
    return std::make_unique<CorvaneLinkAdapter>(std::move(l), corvane::Peer{}, text);
}
