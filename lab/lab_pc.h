// A complete lab PC for tests and the demo: the machine, its DOS, a packet
// driver on one end of an in-process link, and a scripted responder as the
// server on the other end. Machine::on_poll is wired so that every time the
// running program waits, the responder answers, the driver delivers, and
// the clock moves: one BIOS tick every polls_per_tick polls (tests pick the
// pace; nothing depends on wall-clock time).
#pragma once
#include <cstdint>
#include <functional>

#include "lab/default_macs.h"
#include "lab/dos_kernel.h"
#include "lab/link_pair.h"
#include "lab/machine.h"
#include "lab/packet_driver.h"
#include "lab/scripted_responder.h"

struct LabPcOptions {
    DosConfig dos;
    uint8_t pd_int = 0x60;
    MacAddr client_mac = lab_default_client_mac;
    MacAddr server_mac = lab_default_server_mac;
    uint32_t polls_per_tick = 64;
};

class LabPc {
public:
    explicit LabPc(const LabPcOptions& o = {});

    Machine machine;
    DosKernel dos;
    LinkPair link;
    PacketDriver pd;
    ScriptedResponder server;

    uint32_t polls_per_tick;
    uint64_t polls() const { return polls_; }
    // Sets the tick count and starts counting polls afresh: the next tick
    // comes after polls_per_tick polls.
    void reset_clock(uint32_t ticks);
    // Runs after the responder and the driver on every poll.
    std::function<void(LabPc&)> on_poll;

private:
    void poll();
    uint64_t polls_ = 0;
};
