// The lab PC's links to a server outside the process: UDP datagrams (one
// Ethernet frame each, as QEMU's "-netdev dgram" carries them, so the lab
// talks to any corvane started with --udp) and raw frames on a Linux
// interface (a LAN, or one end of a veth pair). Both are corvane's own
// socket links, used here from the client's side: the lab sends every frame
// to the one server address it was given.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "lab/link.h"

class HostLink : public Link {
public:
    // Descriptor to wait on for arriving frames.
    virtual int fd() const = 0;
    virtual std::string describe() const = 0;
    // The interface's own address, for raw links.
    virtual std::optional<MacAddr> hw_mac() const { return std::nullopt; }
};

// "127.0.0.1:15556" or "[::1]:15556": the server's address; the lab's end
// is bound to a free port of the same family. Null with error set on failure.
std::unique_ptr<HostLink> open_udp_client(const std::string& server, std::string& error);
// Needs CAP_NET_RAW.
std::unique_ptr<HostLink> open_iface_client(const std::string& iface, std::string& error);
