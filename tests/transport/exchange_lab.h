// Test bed for the query exchange: a lab PC whose DOS runs the native
// program far enough for the exchange to work (data area in place, the
// receive upcall bound to it, a packet driver handle open with rx_upcall as
// receiver, tx_frame's addresses, type and version filled, F: mapped to the
// server's C:), with the scripted responder as the server. Tests then call
// net_transact directly.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "lab/lab_pc.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "wire/frame.h"
#include "exchange_setup.h"

class ExchangeLab : public ::testing::Test {
protected:
    explicit ExchangeLab(bool checksums = true) : checksums_(checksums) {}
    void SetUp() override
    {
        proc = std::make_unique<HostProcess>(pc.dos);
        ASSERT_TRUE(open_exchange(pc, checksums_)) << "the lab packet driver refused the handle";
    }
    void TearDown() override { proc.reset(); }

    ResidentBlock& b() { return rb(); }
    uint16_t transact(uint8_t func, uint16_t payload_len = 0, bool discovery = false)
    {
        return net_transact(func, drive_f, payload_len, reply, discovery);
    }

    LabPc pc;
    std::unique_ptr<HostProcess> proc;
    ReplyRef reply{nullptr, 0xBEEF};

private:
    bool checksums_;
};
