// One lab PC with everything around it: the machine and its DOS, the DOS
// file services the shell uses, a packet driver on a faulty link, and the
// server behind that link -- corvane in this process on a share of its own,
// or a corvane elsewhere reached over UDP or a raw interface. The session
// also owns the clock and the poll that runs whenever the DOS program
// waits: time passes, the in-process server answers, held frames move on,
// the packet driver delivers, and with a remote server the lab sleeps on
// the socket instead of spinning while a reply is outstanding.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lab/default_macs.h"
#include "lab/dos_files.h"
#include "lab/dos_kernel.h"
#include "lab/faulty_link.h"
#include "lab/machine.h"
#include "lab/packet_driver.h"
#include "lab/shell/embedded_server.h"
#include "lab/shell/lab_clock.h"
#include "lab/shell/net_links.h"

enum class ServerKind : uint8_t { embedded, udp, iface };

struct SessionOptions {
    DosConfig dos;
    uint8_t pd_int = 0x60;
    std::optional<MacAddr> client_mac; // default: the interface's with iface, else lab_default_client_mac
    FaultOptions faults;
    ServerKind server = ServerKind::embedded;
    std::string server_addr;                     // udp: HOST:PORT; iface: interface name
    std::vector<corvane::ShareSpec> shares;      // embedded server's drives
    MacAddr server_mac = lab_default_server_mac; // embedded server's address
    double tick_ms = bios_tick_ms;               // BIOS tick length with a remote server
    bool sim_time = false;                       // remote server on the stepped clock (see lab_clock.h)
    bool trace = false;                          // embedded server: one line per query and reply on stderr
};

class Session {
public:
    static std::unique_ptr<Session> open(const SessionOptions& o, std::string& error);
    ~Session();

    Machine machine;
    DosKernel dos;
    DosFiles files;

    PacketDriver& pd() { return *pd_; }
    FaultyLink& link() { return *faulty_; }
    LabClock& clock() { return *clock_; }
    // The in-process server; null with a remote one.
    EmbeddedServer* embedded() { return embedded_.get(); }
    const SessionOptions& options() const { return o_; }
    // "corvane in this process", "udp 127.0.0.1:15556", ...
    std::string server_text() const;

    // The poll the machine runs whenever the DOS program waits.
    void poll();

private:
    Session(const SessionOptions& o);
    bool connect(std::string& error);
    void wait_for_frames();
    void wait_in_flight();

    SessionOptions o_;
    std::unique_ptr<LabClock> clock_;
    std::unique_ptr<EmbeddedServer> embedded_;
    std::unique_ptr<HostLink> remote_;
    std::unique_ptr<FaultyLink> faulty_;
    std::unique_ptr<PacketDriver> pd_;
    uint32_t quiet_polls_ = 0;
    uint64_t frames_seen_ = 0;
};
