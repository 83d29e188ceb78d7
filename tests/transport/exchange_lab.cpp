// The exchange tests' fixture; see exchange_lab.h.
#include "exchange_lab.h"

// SetUp builds the bed inside the assertion because its constructor throws LabFault when the
// handle is refused; transact relies on that bed.
void ExchangeLab::SetUp() { ASSERT_NO_THROW(bed_ = std::make_unique<ExchangeBed>(pc, build(), checksums_)); }

void ExchangeLab::TearDown() { bed_.reset(); }

uint16_t ExchangeLab::transact(uint8_t func, uint16_t payload_len, bool discovery)
{
    uint16_t got = bed_->transact(func, payload_len, discovery, reply);
    EXPECT_EQ(bed_->convention_fault(), "");
    return got;
}
