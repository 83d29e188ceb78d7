// The time-out rule of the wait loop, measured on the tick byte at each
// send: an attempt ends at the second advance after the send, the third when
// the byte passes FFh to 00h, and a reply that arrives in the very poll that
// ends an attempt is taken only in the next one.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "exchange_lab.h"

namespace {

class ExchangeTiming : public ExchangeLab {
public:
    using ExchangeLab::ExchangeLab;

protected:
    // The tick byte as the responder saw each send.
    std::vector<unsigned> send_ticks;
    void record_sends(int n)
    {
        pc.server.expect(fn_close).times(n).check(
            [this](const Query&) { send_ticks.push_back(pc.machine.ticks() & 0xFF); });
    }
};

struct TimingCase {
    uint8_t start;
    std::vector<unsigned> sends;
};

class TimingTable : public WithRow<ExchangeTiming, TimingCase> {
public:
    using WithRow::WithRow;
};

// clang-format off
const TimingCase timing_cases[] = {TimingCase{0x10, {0x10, 0x12, 0x14, 0x16, 0x18}},
                                   TimingCase{0xFE, {0xFE, 0x01, 0x03, 0x05, 0x07}},
                                   TimingCase{0xFF, {0xFF, 0x01, 0x03, 0x05, 0x07}},
                                   TimingCase{0xFC, {0xFC, 0xFE, 0x01, 0x03, 0x05}}};
// clang-format on

std::string timing_name(const TimingCase& c, size_t)
{
    char b[24];
    snprintf(b, sizeof b, "tick_byte_from_%02Xh", c.start);
    return b;
}

} // namespace

TABLE_TEST(Cases, TimingTable, SendsAtTheTicksTheRuleGives, timing_cases, timing_name)
{
    pc.polls_per_tick = 4;
    pc.reset_clock(row().start);
    record_sends(5);
    EXPECT_EQ(transact(fn_close, 2), net_no_reply);
    EXPECT_EQ(send_ticks, row().sends);
}

BUILD_TEST_F(ExchangeTiming, TickByteReadingZeroKeepsTheAttemptGoing)
{
    // S = 80h; the byte then jumps to 00h (the attempt goes on), then 01h
    // (neither S, S + 1 nor 0: time-out).
    pc.polls_per_tick = 0;
    pc.reset_clock(0x80);
    std::vector<unsigned> script{0x80, 0x80, 0x00, 0x00, 0x00, 0x01};
    size_t polls = 0;
    pc.on_poll = [&](LabPc& p) {
        if (polls < script.size())
            p.machine.set_ticks(script[polls]);
        else if (polls % 4 == 0)
            p.machine.advance_ticks();
        ++polls;
    };
    record_sends(5);
    EXPECT_EQ(transact(fn_close, 2), net_no_reply);
    ASSERT_GE(send_ticks.size(), 2u);
    EXPECT_EQ(send_ticks[0], 0x80u);
    EXPECT_EQ(send_ticks[1], 0x01u) << "the attempt ended before the byte left 0";
}

BUILD_TEST_F(ExchangeTiming, ReplyArrivingAsTheAttemptEndsIsTakenInTheNextAttempt)
{
    if (on_cpu()) GTEST_SKIP() << "a reply delivered as the tick byte moves needs the poll inside the tick read";
    pc.polls_per_tick = 4;
    pc.reset_clock(0x20);
    record_sends(2);
    bool delivered = false;
    pc.on_poll = [&](LabPc& p) {
        if (!delivered && p.machine.ticks() == 0x22) {
            delivered = true;
            p.pd.deliver(Reply::ok({4, 2}).build(p.server.queries().at(0), p.server.mac()));
        }
    };
    EXPECT_EQ(transact(fn_close, 2), 2);
    EXPECT_EQ(send_ticks, (std::vector<unsigned>{0x20, 0x22})) << "the waiting reply was examined in the ended attempt";
}

BUILD_TEST_F(ExchangeTiming, FifthTimeOutGivesUpEvenWithAReplyWaiting)
{
    if (on_cpu()) GTEST_SKIP() << "a reply delivered as the tick byte moves needs the poll inside the tick read";
    pc.polls_per_tick = 4;
    pc.reset_clock(0x20);
    record_sends(5);
    bool delivered = false;
    pc.on_poll = [&](LabPc& p) {
        if (!delivered && p.machine.ticks() == 0x2A) {
            delivered = true;
            p.pd.deliver(Reply::ok({4, 2}).build(p.server.queries().at(0), p.server.mac()));
        }
    };
    EXPECT_EQ(transact(fn_close, 2), net_no_reply);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(send_ticks.size(), 5u);
    EXPECT_GT(+b().rx_state, 0) << "the waiting reply stays in rx_frame";
}
