// Test bed for the query exchange: a lab PC whose DOS runs the program far
// enough for the exchange to work (data area in place, the receive upcall
// bound to it, a packet driver handle open with rx_upcall as receiver,
// tx_frame's addresses, type and version filled, F: mapped to the server's
// C:), with the scripted responder as the server. Tests then call
// net_transact directly.
//
// Two builds: the native program ("native", the default) or the real
// VARDEL.COM's net_transact on the lab's CPU ("com"), chosen by the
// environment variable VARDEL_EXCHANGE_BUILD; CTest runs the exchange tests
// once for each. On the CPU net_transact is called as compiled code calls
// it, and it must give back every register compiled code keeps.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "net/mac.h"
#include "wire/frame.h"
#include "exchange_setup.h"

class CpuRunner;

class ExchangeLab : public ::testing::Test {
protected:
    explicit ExchangeLab(bool checksums = true) : checksums_(checksums) {}
    void SetUp() override;
    void TearDown() override;

    ResidentBlock& b();
    // True when net_transact runs on the lab's CPU: there the lab polls
    // (time passes, frames arrive) every few dozen blocks wherever the code
    // is, not inside the tick read as on the native build.
    bool on_cpu() const { return com_; }
    uint16_t transact(uint8_t func, uint16_t payload_len = 0, bool discovery = false);

    LabPc pc;
    std::unique_ptr<HostProcess> proc;
    ReplyRef reply{nullptr, 0xBEEF};

private:
    void place_com();
    uint16_t transact_com(uint8_t func, uint16_t payload_len, bool discovery);

    bool checksums_;
    bool com_ = false;
    uint16_t psp_ = 0, block_ = 0, entry_ = 0;
    std::shared_ptr<CpuRunner> cpu_;
};
