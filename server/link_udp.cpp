// The UDP link: one Ethernet frame per datagram.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "server/link.h"
#include "wire/frame.h"

namespace corvane {

namespace {

// Datagrams larger than any frame are read in full and then dropped.
constexpr size_t udp_buffer = 2048;

// Owns a bound, nonblocking UDP socket. The sender's address stored by a receive is what a later
// send needs as its destination, so a reply must be given the Peer that came with its query. The
// batch calls share msgs_ and iov_ and must not run at the same time on one link.
class UdpLink : public Link {
public:
    UdpLink(int fd, std::string text) : fd_(fd), text_(std::move(text)) {}
    ~UdpLink() override { close(fd_); }
    int fd() const override { return fd_; }
    bool receive(std::vector<uint8_t>& frame, Peer& from) override
    {
        frame.resize(udp_buffer);
        from.len = sizeof from.addr;
        // With MSG_TRUNC recvfrom returns the datagram's real length even when it exceeds the
        // buffer, which is how the next test can see an over-long one. A 3000-byte datagram gives
        // n = 3000 and an empty frame with true; no datagram gives -1 and false.
        ssize_t n = recvfrom(fd_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from.addr), &from.len);
        if (n < 0 || static_cast<size_t>(n) > udp_buffer) {
            frame.clear();
            return n >= 0; // an over-long datagram: taken, but no frame
        }
        frame.resize(static_cast<size_t>(n));
        return true;
    }
    bool send(const uint8_t* frame, size_t len, const Peer& to) override
    {
        return sendto(fd_, frame, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to.addr), to.len) ==
            static_cast<ssize_t>(len);
    }
    std::string describe() const override { return "udp " + text_; }

    // One recvmmsg for a whole burst of queries.
    size_t receive_many(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from, size_t max) override
    {
        // Bounded by the fixed arrays; a longer burst is finished by further calls.
        if (max > batch_max) max = batch_max;
        // Into buffers of our own, so the caller's frames are filled only
        // with what arrived.
        if (bufs_.empty()) bufs_.resize(batch_max * udp_buffer);
        for (size_t i = 0; i < max; ++i) {
            iov_[i] = {bufs_.data() + i * udp_buffer, udp_buffer};
            // Cleared each time because the previous call, in either direction, left its own
            // lengths and flags here.
            msgs_[i] = {};
            msgs_[i].msg_hdr.msg_iov = &iov_[i];
            msgs_[i].msg_hdr.msg_iovlen = 1;
            msgs_[i].msg_hdr.msg_name = &from[i].addr;
            msgs_[i].msg_hdr.msg_namelen = sizeof from[i].addr;
        }
        int n = recvmmsg(fd_, msgs_, static_cast<unsigned>(max), MSG_DONTWAIT, nullptr);
        if (n <= 0) return 0;
        for (int i = 0; i < n; ++i) {
            // The kernel has replaced namelen with the real address size, which differs between
            // IPv4 and IPv6; sends pass it on unchanged.
            from[i].len = msgs_[i].msg_hdr.msg_namelen;
            // An over-long datagram: taken, but no frame.
            if (msgs_[i].msg_hdr.msg_flags & MSG_TRUNC)
                frames[i].clear();
            else
                frames[i].assign(bufs_.data() + i * udp_buffer, bufs_.data() + i * udp_buffer + msgs_[i].msg_len);
        }
        return static_cast<size_t>(n);
    }

    // One sendmmsg for the replies of a burst.
    size_t send_many(const std::vector<std::vector<uint8_t>>& frames, const std::vector<Peer>& to, size_t n) override
    {
        size_t sent = 0;
        while (sent < n) {
            // With 150 frames the rounds take 64, 64 and 22.
            size_t k = std::min(n - sent, batch_max);
            for (size_t i = 0; i < k; ++i) {
                const auto& f = frames[sent + i];
                iov_[i] = {const_cast<uint8_t*>(f.data()), f.size()};
                msgs_[i] = {};
                msgs_[i].msg_hdr.msg_iov = &iov_[i];
                msgs_[i].msg_hdr.msg_iovlen = 1;
                msgs_[i].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&to[sent + i].addr);
                msgs_[i].msg_hdr.msg_namelen = to[sent + i].len;
            }
            int r = sendmmsg(fd_, msgs_, static_cast<unsigned>(k), MSG_DONTWAIT);
            // A full send buffer drops the rest, as a lost frame would be.
            if (r <= 0) break;
            sent += static_cast<size_t>(r);
            // Fewer sent than offered ends the loop, so the count returned always covers an
            // unbroken run from frames[0].
            if (static_cast<size_t>(r) < k) break;
        }
        return sent;
    }

    static constexpr size_t batch_max = 64;
    // Filled on demand by the first receive_many() and reused; datagram i lands at i * udp_buffer.
    std::vector<uint8_t> bufs_;
    mmsghdr msgs_[batch_max];
    iovec iov_[batch_max];

    int fd_;
    std::string text_;
};

} // namespace

// The outputs may already be overwritten when this returns false, so callers should use them only
// on true.
bool split_host_port(const std::string& s, std::string& host, std::string& port)
{
    if (!s.empty() && s[0] == '[') {
        size_t close_br = s.find(']');
        // The bracket must be followed directly by a colon. For "[::1]:15556" it is at index 4, so
        // the host is the 3 characters from index 1 and the port starts at index 6.
        if (close_br == std::string::npos || close_br + 1 >= s.size() || s[close_br + 1] != ':') return false;
        host = s.substr(1, close_br - 1);
        port = s.substr(close_br + 2);
    } else {
        // The last colon separates the port, so an unbracketed "::1:80" splits into "::1" and
        // "80".
        size_t colon = s.rfind(':');
        if (colon == std::string::npos) return false;
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    return !host.empty() && !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

std::unique_ptr<Link> open_udp_link(const std::string& addr_port, std::string& error)
{
    std::string host, port;
    if (!split_host_port(addr_port, host, port)) {
        error = "--udp wants ADDR:PORT, got '" + addr_port + "'";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric only: a host name is refused instead of being looked up, so startup never waits on
    // DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* res = nullptr;
    // getaddrinfo reports failure through its return code, which needs gai_strerror rather than
    // strerror.
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
        error = "--udp " + addr_port + ": " + gai_strerror(rc);
        return nullptr;
    }
    int fd = socket(res->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // If socket() fails, bind() is not tried and errno still belongs to socket(). The text is
    // taken before the cleanup calls can alter it.
    if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
        error = "--udp " + addr_port + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        freeaddrinfo(res);
        return nullptr;
    }
    // Freed only now because bind() read the address out of this list.
    freeaddrinfo(res);
    return std::make_unique<UdpLink>(fd, addr_port);
}

uint16_t udp_link_port(const Link& link)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Asks the socket itself, since the kernel picks the number when port 0 was requested. The
    // result is in host byte order, or 0 if the call fails or the family is neither IPv4 nor IPv6.
    if (getsockname(link.fd(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

} // namespace corvane
