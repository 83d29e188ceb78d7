// The lab PC's packet driver: a network interface on a Link, reached through
// a software interrupt whose handler carries the signature "PKT DRVR" 3
// bytes in, as drivers of the published packet driver interface do. It
// serves functions 1 (driver_info), 2 (access_type), 3 (release_type),
// 4 (send_pkt) and 6 (get_address), keeps the handles it grants, and hands
// each arriving frame to the receiver of the handle whose packet type
// matches, with the receiver interface's two far calls: AX=0 to ask for a
// buffer, AX=1 after copying into it. The calls go through Machine::far_call,
// so a receiver in emulated code works the same as a native one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/link.h"
#include "lab/machine.h"

// Packet driver error codes (DH with CF set).
enum PdError : uint8_t {
    pd_err_bad_handle = 1,
    pd_err_no_class = 2,
    pd_err_no_type = 3,
    pd_err_no_number = 4,
    pd_err_bad_type = 5,
    pd_err_no_space = 9,
    pd_err_type_inuse = 10,
    pd_err_bad_command = 11,
    pd_err_cant_send = 12,
};

struct PdHandle {
    uint16_t id;
    std::vector<uint8_t> type; // the packet type, matched at frame offset 12
    FarPtr receiver;
};

struct PdCounters {
    uint64_t sent = 0, send_refused = 0;
    uint64_t received = 0;  // frames that reached a receiver's buffer
    uint64_t refused = 0;   // receiver answered 0000:0000
    uint64_t unclaimed = 0; // no handle for the frame's type
};

class PacketDriver {
public:
    static constexpr uint16_t max_frame = 1514;
    static constexpr uint16_t min_frame = 14;
    static constexpr size_t max_handles = 4;

    PacketDriver(Machine& m, Link& link, uint8_t int_no, MacAddr mac);
    ~PacketDriver();

    uint8_t int_no() const { return int_no_; }
    const MacAddr& mac() const { return mac_; }
    FarPtr entry() const { return entry_; }
    const std::vector<PdHandle>& handles() const { return handles_; }
    const PdCounters& counters() const { return counters_; }

    // Refusals a test can force: access_type answers this error; sends fail.
    std::optional<PdError> refuse_access;
    bool refuse_send = false;
    // Frames handed over per poll; 0 = all that have arrived (as a driver
    // emptying its receive ring in one interrupt does).
    size_t frames_per_poll = 0;

    // Takes every frame that has arrived on the link and delivers it; not
    // while the native program has interrupts disabled (Machine::
    // interrupts_enabled), as the receive interrupt would wait. Call from
    // Machine::on_poll.
    void poll();
    // Delivers one frame now, as if it had just arrived.
    void deliver(const Frame& f);

private:
    void serve(Machine& m, CpuRegs& r);
    void access_type(CpuRegs& r);
    void release_type(CpuRegs& r);
    void send_pkt(CpuRegs& r);
    void get_address(CpuRegs& r);
    void driver_info(CpuRegs& r);
    void upcall(const PdHandle& h, const Frame& f);
    PdHandle* find(uint16_t id);

    Machine& m_;
    Link& link_;
    uint8_t int_no_;
    MacAddr mac_;
    FarPtr entry_{};
    FarPtr name_{};
    FarPtr stack_{};
    std::vector<PdHandle> handles_;
    uint16_t next_handle_ = 1;
    PdCounters counters_;
    bool in_upcall_ = false;
};
