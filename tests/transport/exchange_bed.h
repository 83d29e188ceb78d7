// The query exchange's test bed without gtest: a lab PC whose DOS runs the
// program far enough for the exchange to work (data area in place, the
// receive upcall bound to it, a packet driver handle open with rx_upcall as
// receiver, tx_frame's addresses, type and version filled, F: mapped to the
// server's C:), with the scripted responder as the server; callers then
// call net_transact directly, on either build: the native program or the
// real VARDEL.COM's net_transact (exchange.S) on the lab's CPU, called as
// compiled code calls it. The exchange tests (exchange_lab.h) and the
// receive-path fuzz run (rx_fuzz_core.h) share it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "exchange_setup.h"
#include "tests/builds.h"

class CpuRunner;

class ExchangeBed {
public:
    // Throws LabFault when the lab packet driver refuses the handle.
    ExchangeBed(LabPc& pc, Build build, bool checksums);
    ~ExchangeBed();
    ExchangeBed(const ExchangeBed&) = delete;
    ExchangeBed& operator=(const ExchangeBed&) = delete;

    ResidentBlock& b();
    uint16_t block_seg() const;
    bool on_cpu() const { return build_ == Build::com; }
    // net_transact for F:, with reply as its ReplyRef.
    uint16_t transact(uint8_t func, uint16_t payload_len, bool discovery, ReplyRef& reply);
    // What the last call on the CPU broke of the calling convention ("" when
    // nothing): the stack arguments not popped, DS, ES or DF, kept registers.
    const std::string& convention_fault() const { return fault_; }
    // The lab memory the CPU call itself writes besides the block's stack
    // (the calling thunk in the PSP): linear from, to.
    std::pair<uint32_t, uint32_t> thunk_bytes() const;

private:
    void place_com(bool checksums);
    uint16_t transact_com(uint8_t func, uint16_t payload_len, bool discovery, ReplyRef& reply);

    LabPc& pc_;
    Build build_;
    std::unique_ptr<HostProcess> proc_;
    uint16_t psp_ = 0, block_ = 0, entry_ = 0;
    std::shared_ptr<CpuRunner> cpu_;
    std::string fault_;
};
