// The exchange tests' fixture; see exchange_lab.h.
#include "exchange_lab.h"

#include <cstdlib>
#include <string>

void ExchangeLab::SetUp()
{
    const char* build = std::getenv("VARDEL_EXCHANGE_BUILD");
    const bool com = build && std::string(build) == "com";
    ASSERT_NO_THROW(
        bed_ = std::make_unique<ExchangeBed>(pc, com ? ExchangeBuild::com : ExchangeBuild::native, checksums_));
}

void ExchangeLab::TearDown() { bed_.reset(); }

uint16_t ExchangeLab::transact(uint8_t func, uint16_t payload_len, bool discovery)
{
    uint16_t got = bed_->transact(func, payload_len, discovery, reply);
    EXPECT_EQ(bed_->convention_fault(), "");
    return got;
}
