// The parts every handler table shares: how the server answers the one
// query of a case (no query at all, silence through all five sends, or a
// chosen reply), what the caller gets back (AX and CF), and the checks of
// what went out.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "redir_lab.h"
#include "transport/exchange.h"

struct Answer {
    enum Kind { none, silence, reply } kind = none;
    Reply frame = Reply::ok();
};
inline Answer no_query() { return {Answer::none, Reply::ok()}; }
inline Answer silence() { return {Answer::silence, Reply::ok()}; }
inline Answer answer(Reply r) { return {Answer::reply, std::move(r)}; }
inline Answer ok_reply(std::vector<uint8_t> payload = {}) { return answer(Reply::ok(std::move(payload))); }
inline Answer status_reply(uint16_t st, std::vector<uint8_t> payload = {})
{
    return answer(Reply::status(st, std::move(payload)));
}

struct Outcome {
    bool cf = false;
    uint16_t ax = 0;
};
inline Outcome ok(uint16_t ax = 0) { return {false, ax}; }
inline Outcome err(uint16_t code) { return {true, code}; }

inline void arm(RedirLab& lab, uint8_t func, const Answer& a)
{
    if (a.kind == Answer::silence) lab.server.expect(func).times(net_sends_per_query);
    if (a.kind == Answer::reply) lab.server.expect(func).reply(a.frame);
}

// What the responder saw: nothing, five sends of one query, or one query;
// with the payload checked when the case gives one.
inline void check_sent(RedirLab& lab, uint8_t func, const Answer& a,
                       const std::optional<std::vector<uint8_t>>& payload = std::nullopt)
{
    EXPECT_TRUE(lab.server.problems().empty()) << lab.server.problems().front();
    EXPECT_EQ(lab.server.pending(), 0u);
    size_t want = a.kind == Answer::none ? 0 : a.kind == Answer::silence ? net_sends_per_query : 1;
    ASSERT_EQ(lab.sent(), want);
    if (want == 0) return;
    const Query& q = lab.server.queries()[0];
    EXPECT_EQ(q.func(), func);
    EXPECT_EQ(q.drive(), RedirLab::server_c);
    if (payload) { EXPECT_EQ(q.payload(), *payload); }
}

inline void check_outcome(const CpuRegs& out, const Outcome& o)
{
    EXPECT_EQ(out.cf(), o.cf);
    EXPECT_EQ(out.ax, o.ax);
}
