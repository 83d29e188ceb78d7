// The AF_PACKET link: raw Ethernet frames of our EtherType on one interface.
// Frames the interface sends itself are looped back to packet sockets; they
// are skipped here.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/link.h"
#include "wire/frame.h"

namespace corvane {

namespace {

// Moves raw frames between one interface and the caller's vectors over a nonblocking packet
// socket. open_packet_link() finds the interface, binds the socket and reads the hardware address,
// then hands the descriptor to a PacketLink, which closes it when destroyed. A frame that was
// taken but is unwanted comes back as an empty vector, so callers must test for that before
// parsing. Sending ignores the peer and addresses each frame by its own leading bytes. The two
// batch calls share msgs_ and iov_, so they must not overlap on one link.
constexpr size_t packet_buffer = 2048;

class PacketLink : public Link {
public:
    PacketLink(int fd, int ifindex, MacAddr mac, std::string name)
        : fd_(fd), ifindex_(ifindex), mac_(mac), name_(std::move(name))
    {
    }
    ~PacketLink() override { close(fd_); }
    int fd() const override { return fd_; }
    bool receive(std::vector<uint8_t>& frame, Peer& from) override
    {
        // recvfrom writes into existing elements, so the vector is grown to the full buffer first
        // and cut to the received length afterwards.
        frame.resize(packet_buffer);
        sockaddr_ll sll{};
        socklen_t len = sizeof sll;
        ssize_t n = recvfrom(fd_, frame.data(), frame.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sll), &len);
        if (n < 0) {
            frame.clear();
            return false;
        }
        frame.resize(static_cast<size_t>(n));
        if (sll.sll_pkttype == PACKET_OUTGOING) frame.clear();
        memcpy(&from.addr, &sll, sizeof sll);
        from.len = sizeof sll;
        // True even for a skipped frame: false means nothing was read, and a loop draining the
        // socket would stop on it with frames still queued.
        return true;
    }
    bool send(const uint8_t* frame, size_t len, const Peer&) override
    {
        // A shorter frame has no complete destination address, and the memcpy below would read
        // past its end.
        if (len < frame_mac_len) return false;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(frame_ethertype);
        to.sll_ifindex = ifindex_;
        to.sll_halen = frame_mac_len;
        memcpy(to.sll_addr, frame, frame_mac_len);
        return sendto(fd_, frame, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
            static_cast<ssize_t>(len);
    }
    // One recvmmsg for a burst; our own outgoing frames come back as taken
    // but empty.
    size_t receive_many(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from, size_t max) override
    {
        // The scratch arrays hold batch_max entries. Frames beyond that stay queued in the kernel
        // for the next call.
        if (max > batch_max) max = batch_max;
        // Into buffers of our own, so the caller's frames are filled only
        // with what arrived.
        if (bufs_.empty()) bufs_.resize(batch_max * packet_buffer);
        for (size_t i = 0; i < max; ++i) {
            iov_[i] = {bufs_.data() + i * packet_buffer, packet_buffer};
            // recvmmsg writes flags and name lengths back into the headers, so each one is rebuilt
            // before every call.
            msgs_[i] = {};
            msgs_[i].msg_hdr.msg_iov = &iov_[i];
            msgs_[i].msg_hdr.msg_iovlen = 1;
            // The kernel writes the link-layer address straight into the caller's peer; the packet
            // type is read back from there after the call.
            msgs_[i].msg_hdr.msg_name = &from[i].addr;
            msgs_[i].msg_hdr.msg_namelen = sizeof(sockaddr_ll);
        }
        int n = recvmmsg(fd_, msgs_, static_cast<unsigned>(max), MSG_DONTWAIT, nullptr);
        if (n <= 0) return 0;
        for (int i = 0; i < n; ++i) {
            from[i].len = sizeof(sockaddr_ll);
            const auto* sll = reinterpret_cast<const sockaddr_ll*>(&from[i].addr);
            // MSG_TRUNC marks a frame that did not fit its slot: one of 3000 bytes leaves only its
            // first 2048 here, so it is emptied rather than passed on cut short.
            if (sll->sll_pkttype == PACKET_OUTGOING || (msgs_[i].msg_hdr.msg_flags & MSG_TRUNC))
                frames[i].clear();
            else
                frames[i].assign(bufs_.data() + i * packet_buffer, bufs_.data() + i * packet_buffer + msgs_[i].msg_len);
        }
        return static_cast<size_t>(n);
    }

    // One sendmmsg for the replies of a burst, each to its frame's
    // destination address.
    size_t send_many(const std::vector<std::vector<uint8_t>>& frames, const std::vector<Peer>&, size_t n) override
    {
        size_t sent = 0;
        // Goes out in rounds of at most batch_max: 100 frames make one call with 64 and one with
        // 36.
        while (sent < n) {
            size_t k = 0;
            for (; k < batch_max && sent + k < n; ++k) {
                const auto& f = frames[sent + k];
                if (f.size() < frame_mac_len) return sent;
                to_[k] = {};
                to_[k].sll_family = AF_PACKET;
                to_[k].sll_protocol = htons(frame_ethertype);
                to_[k].sll_ifindex = ifindex_;
                to_[k].sll_halen = frame_mac_len;
                memcpy(to_[k].sll_addr, f.data(), frame_mac_len);
                // The iovec points into the caller's frame, so nothing is copied. The cast is
                // needed because iovec has no const form; sending only reads the bytes.
                iov_[k] = {const_cast<uint8_t*>(f.data()), f.size()};
                msgs_[k] = {};
                msgs_[k].msg_hdr.msg_iov = &iov_[k];
                msgs_[k].msg_hdr.msg_iovlen = 1;
                msgs_[k].msg_hdr.msg_name = &to_[k];
                msgs_[k].msg_hdr.msg_namelen = sizeof to_[k];
            }
            int r = sendmmsg(fd_, msgs_, static_cast<unsigned>(k), MSG_DONTWAIT);
            if (r <= 0) break;
            sent += static_cast<size_t>(r);
            // A short count means the kernel stopped partway. The rest is not retried, and the
            // result tells the caller how many leading frames went.
            if (static_cast<size_t>(r) < k) break;
        }
        return sent;
    }

    std::optional<MacAddr> hw_mac() const override { return mac_; }
    std::string describe() const override { return "interface " + name_ + " (" + mac_text(mac_) + ")"; }

private:
    int fd_;
    int ifindex_;
    MacAddr mac_;
    std::string name_;
    static constexpr size_t batch_max = 64;
    // Allocated by the first receive_many() and then kept: 64 slots of 2048 bytes, 131072 in all.
    // Slot i starts at i * packet_buffer.
    std::vector<uint8_t> bufs_;
    mmsghdr msgs_[batch_max];
    iovec iov_[batch_max];
    sockaddr_ll to_[batch_max];
};

} // namespace

std::unique_ptr<Link> open_packet_link(const std::string& iface, std::string& error)
{
    // The kernel's name field holds IFNAMSIZ bytes including the terminator. Refusing longer names
    // here keeps the memcpy into ifr_name in bounds, and the zeroed ifreq supplies the final NUL.
    if (iface.empty() || iface.size() >= IFNAMSIZ) {
        error = "--iface: invalid interface name '" + iface + "'";
        return nullptr;
    }
    unsigned idx = if_nametoindex(iface.c_str());
    if (idx == 0) {
        error = "--iface " + iface + ": " + strerror(errno);
        return nullptr;
    }
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(frame_ethertype));
    if (fd < 0) {
        error = "--iface " + iface + ": cannot open a raw socket (needs CAP_NET_RAW): " + strerror(errno);
        return nullptr;
    }
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(frame_ethertype);
    sll.sll_ifindex = static_cast<int>(idx);
    ifreq ifr{};
    memcpy(ifr.ifr_name, iface.c_str(), iface.size());
    // Binding narrows the socket to this interface. The message is built before close(), which may
    // change errno.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0 || ioctl(fd, SIOCGIFHWADDR, &ifr) != 0) {
        error = "--iface " + iface + ": " + strerror(errno);
        close(fd);
        return nullptr;
    }
    MacAddr mac = mac_at(reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data));
    return std::make_unique<PacketLink>(fd, static_cast<int>(idx), mac, iface);
}

} // namespace corvane
