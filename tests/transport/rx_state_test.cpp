// rx_state, the handshake between the exchange and the receive upcall: each
// transition of its table, through the upcall's two routines, and through
// the lab packet driver calling the bound upcall image.
#include <gtest/gtest.h>

#include "exchange_lab.h"

namespace {

class RxState : public ExchangeLab {
public:
    using ExchangeLab::ExchangeLab;
};

struct OfferCase {
    int16_t before;
    uint16_t len;
    bool accepted;
    int16_t after;
};

class OfferTable : public WithRow<ExchangeLab, OfferCase> {
public:
    using WithRow::WithRow;
};

} // namespace

// clang-format off
static const OfferCase offer_cases[] = {OfferCase{0, 100, true, -100},
                                           OfferCase{0, 0, true, 0},
                                           OfferCase{0, 1090, true, -1090},
                                           OfferCase{-40, 100, true, -100}, // an unfinished copy is overwritten
                                           OfferCase{0, 1091, false, 0},
                                           OfferCase{-40, 0xFFFF, false, -40},
                                           OfferCase{60, 100, false, 60},
                                           OfferCase{1, 60, false, 1}};
// clang-format on

static std::string offer_name(const OfferCase& c, size_t)
{
    auto state = [](int v) { return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v); };
    return "state_" + state(c.before) + "_len_" + std::to_string(c.len) + (c.accepted ? "_taken" : "_refused");
}

MODEL_TABLE_TEST(Cases, OfferTable, FirstCall, offer_cases, offer_name)
{
    const OfferCase& c = row();
    b().rx_state = c.before;
    FarPtr p = rx_upcall_offer(c.len);
    EXPECT_EQ(+b().rx_state, c.after);
    if (c.accepted) {
        EXPECT_EQ(p.seg, plat_data_segment());
        EXPECT_EQ(p.off, offsetof(ResidentBlock, rx_frame));
    } else {
        EXPECT_TRUE(far_is_null(p));
    }
}

MODEL_TEST_F(RxState, SecondCallNegates)
{
    b().rx_state = -100;
    rx_upcall_done();
    EXPECT_EQ(+b().rx_state, 100);
    b().rx_state = 0; // the exchange restarted while the frame was copied
    rx_upcall_done();
    EXPECT_EQ(+b().rx_state, 0);
}

MODEL_TEST_F(RxState, DriverCallsTheBoundUpcall)
{
    Frame other(70, 0xA5); // packet type A5A5: not ours, never offered
    pc.pd.deliver(other);
    EXPECT_EQ(+b().rx_state, 0);
    EXPECT_EQ(pc.pd.counters().unclaimed, 1u);

    Frame f(70, 0xA5);
    f[frm_type] = frame_type_hi;
    f[frm_type + 1] = frame_type_lo;
    pc.pd.deliver(f);
    EXPECT_EQ(+b().rx_state, 70);
    EXPECT_EQ(b().rx_frame[69], 0xA5);
    EXPECT_EQ(pc.pd.counters().received, 1u);
}

MODEL_TEST_F(RxState, QueryStartResetsAndHeldReplyRefusesEveryFrame)
{
    b().rx_state = 50; // a stale frame from before the query
    pc.server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3, 0}));
    ASSERT_EQ(transact(fn_diskinfo), 6);
    ASSERT_EQ(+b().rx_state, 66);

    // Until the next query the reply holds rx_frame: every frame is refused.
    Frame other = Reply::ok({9, 9, 9}).build(pc.server.queries()[0], pc.server.mac());
    uint8_t first = b().rx_frame[frm_payload];
    for (int i = 0; i < 3; ++i) pc.pd.deliver(other);
    EXPECT_EQ(pc.pd.counters().refused, 3u);
    EXPECT_EQ(+b().rx_state, 66);
    EXPECT_EQ(b().rx_frame[frm_payload], first);
}
