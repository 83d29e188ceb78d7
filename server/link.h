// A link carries whole Ethernet frames between corvane and its clients. The
// event loop waits on its descriptor, takes one frame at a time with the
// address it came from, and sends the reply back to that address.
//   UDP: one frame per datagram, replies to each datagram's sender (what a
//        QEMU guest's "-netdev dgram" or "-netdev socket,udp=" speaks).
//   AF_PACKET: raw frames of our EtherType on a Linux interface.
#pragma once
#include <memory>
#include <optional>
#include <stdint.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "net/mac.h"

namespace corvane {

struct Peer {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

class Link {
public:
    virtual ~Link() = default;
    virtual int fd() const = 0;
    // One waiting frame; false when none is waiting (or it was not for us).
    virtual bool receive(std::vector<uint8_t>& frame, Peer& from) = 0;
    virtual bool send(const uint8_t* frame, size_t len, const Peer& to) = 0;
    // Up to `max` waiting frames at once into frames[0..n) and from[0..n)
    // (both at least `max` long); returns n. An entry whose frame is empty
    // was taken but is no frame for us. By default one receive() per frame.
    virtual size_t receive_many(std::vector<std::vector<uint8_t>>& frames, std::vector<Peer>& from, size_t max);
    // Sends frames[0..n) to to[0..n); returns how many went. By default one
    // send() per frame.
    virtual size_t send_many(const std::vector<std::vector<uint8_t>>& frames, const std::vector<Peer>& to, size_t n);
    // Asks the kernel for a receive buffer of this size (beyond the system
    // limit where allowed); returns the size granted, 0 when unknown.
    virtual size_t set_receive_buffer(size_t bytes);
    // Own hardware address, where the link has one.
    virtual std::optional<MacAddr> hw_mac() const { return std::nullopt; }
    virtual std::string describe() const = 0;
};

// "127.0.0.1:15556", "[::1]:15556", "0.0.0.0:0" (port 0: any free port).
std::unique_ptr<Link> open_udp_link(const std::string& addr_port, std::string& error);
// Splits "HOST:PORT" or "[V6ADDR]:PORT"; false unless both parts are there
// and the port is all digits.
bool split_host_port(const std::string& s, std::string& host, std::string& port);
// The UDP port a UDP link is bound to (for port 0).
uint16_t udp_link_port(const Link& link);

// Needs CAP_NET_RAW.
std::unique_ptr<Link> open_packet_link(const std::string& iface, std::string& error);

} // namespace corvane
