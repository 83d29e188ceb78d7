// The exchange tests' gtest fixture around ExchangeBed (exchange_bed.h), on
// the build of the case (tests/builds.h). On the CPU every call must also
// give back every register compiled code keeps.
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

class ExchangeLab : public BuildTest {
public:
    explicit ExchangeLab(Build b, bool checksums = true) : BuildTest(b), checksums_(checksums) {}

protected:
    void SetUp() override;
    void TearDown() override;

    ResidentBlock& b() { return bed_->b(); }
    // on_cpu(): net_transact runs on the lab's CPU. There the lab polls
    // (time passes, frames arrive) every few dozen blocks wherever the code
    // is, not inside the tick read as on the native build.
    uint16_t transact(uint8_t func, uint16_t payload_len = 0, bool discovery = false);

    LabPc pc;
    ReplyRef reply{nullptr, 0xBEEF};

private:
    bool checksums_;
    std::unique_ptr<ExchangeBed> bed_;
};
