// The exchange tests' gtest fixture around ExchangeBed (exchange_bed.h), its
// build chosen by the environment variable VARDEL_EXCHANGE_BUILD ("native",
// the default, or "com"); CTest runs the exchange tests once for each. On the
// CPU every call must also give back every register compiled code keeps.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "lab/lab_pc.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/exchange.h"
#include "transport/far_helpers.h"
#include "net/mac.h"
#include "wire/frame.h"
#include "exchange_bed.h"

class ExchangeLab : public ::testing::Test {
protected:
    explicit ExchangeLab(bool checksums = true) : checksums_(checksums) {}
    void SetUp() override;
    void TearDown() override;

    ResidentBlock& b() { return bed_->b(); }
    // True when net_transact runs on the lab's CPU: there the lab polls
    // (time passes, frames arrive) every few dozen blocks wherever the code
    // is, not inside the tick read as on the native build.
    bool on_cpu() const { return bed_->on_cpu(); }
    uint16_t transact(uint8_t func, uint16_t payload_len = 0, bool discovery = false);

    LabPc pc;
    ReplyRef reply{nullptr, 0xBEEF};

private:
    bool checksums_;
    std::unique_ptr<ExchangeBed> bed_;
};
