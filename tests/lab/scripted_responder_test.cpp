// The scripted responder that tests use as the server: expectations taken
// in order, the checks run, replies built right by default and wrong on
// request, problems recorded for unexpected queries.
#include <gtest/gtest.h>

#include "lab/link_pair.h"
#include "lab/scripted_responder.h"
#include "wire/bytes.h"

namespace {

// The test plays the client at end a of a link, and the responder under test answers at end b. A
// test first queues expectations, then exchange() sends one query, lets the responder take one
// step and collects what came back. Replies are wrapped in Query as well, so the same accessors
// read both directions. Some tests skip the link and build replies directly from a query.
const MacAddr client{0x02, 0, 0, 0, 0, 1};
const MacAddr server_mac{0x02, 0, 0, 0, 0, 2};

class Responder : public ::testing::Test {
protected:
    LinkPair link;
    ScriptedResponder server{link.b(), server_mac};

    // Builds a valid query by default. The checksum goes in last because it covers everything from
    // the version byte to the end of the frame, payload included.
    Frame query(uint8_t func, uint8_t seq, std::vector<uint8_t> payload = {}, uint8_t ver = 0x82)
    {
        Frame f(frame_header_len + payload.size(), 0);
        std::copy(server_mac.begin(), server_mac.end(), f.begin() + frm_dst);
        std::copy(client.begin(), client.end(), f.begin() + frm_src);
        f[frm_type] = frame_type_hi;
        f[frm_type + 1] = frame_type_lo;
        f[frm_ver] = ver;
        f[frm_seq] = seq;
        f[frm_drive] = 2;
        f[frm_func] = func;
        std::copy(payload.begin(), payload.end(), f.begin() + frm_payload);
        put_le16(&f[frm_len], static_cast<uint16_t>(f.size()));
        put_le16(&f[frm_csum], frame_sum(&f[frm_ver], static_cast<uint16_t>(f.size() - frm_ver)));
        return f;
    }
    std::vector<Query> exchange(const Frame& q)
    {
        link.a().send(q);
        // One step only, so a delayed reply is not in the result and needs further steps from the
        // test.
        server.step();
        std::vector<Query> got;
        Frame f;
        while (link.a().receive(f)) got.push_back(Query{f});
        return got;
    }
};

} // namespace

TEST_F(Responder, DefaultReplyAnswersTheQuery)
{
    // Without this flag a check that never ran would pass unnoticed.
    bool checked = false;
    server.expect(fn_read)
        .check([&](const Query& q) {
            checked = true;
            EXPECT_EQ(q.payload(), (std::vector<uint8_t>{1, 2}));
            EXPECT_EQ(q.csum(), q.computed_csum());
        })
        .reply(Reply::status(0, {7, 7, 7}));
    auto got = exchange(query(fn_read, 9, {1, 2}));
    EXPECT_TRUE(checked);
    ASSERT_EQ(got.size(), 1u);
    const Query& r = got[0];
    EXPECT_EQ(r.dst(), client);
    EXPECT_EQ(r.src(), server_mac);
    EXPECT_TRUE(r.type_ok());
    EXPECT_EQ(r.seq(), 9);
    EXPECT_EQ(r.ver(), 0x82);
    EXPECT_EQ(r.word(frm_status), 0);
    // The header takes 60 bytes and the payload 3.
    EXPECT_EQ(r.len(), 63);
    EXPECT_EQ(r.payload(), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(r.csum(), r.computed_csum());
    EXPECT_TRUE(server.problems().empty());
    EXPECT_EQ(server.pending(), 0u);
}

TEST_F(Responder, ModifiersMakeOneThingWrong)
{
    Frame q = query(fn_read, 9);
    Query qv{q};
    const MacAddr other{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(Query{Reply::ok().seq_offset(-1).build(qv, server_mac)}.seq(), 8);
    EXPECT_EQ(Query{Reply::ok().from(other).build(qv, server_mac)}.src(), other);
    EXPECT_EQ(Query{Reply::ok().to(other).build(qv, server_mac)}.dst(), other);
    EXPECT_FALSE(Query{Reply::ok().type(8, 0).build(qv, server_mac)}.type_ok());
    Query stated{Reply::ok({1, 2}).len_field(59).build(qv, server_mac)};
    // The stated length is even below the 60-byte header, while the frame really holds 60 + 2 = 62
    // bytes.
    EXPECT_EQ(stated.len(), 59);
    EXPECT_EQ(stated.frame.size(), 62u);
    Query trail{Reply::ok({1, 2}).trailing(5).build(qv, server_mac)};
    // 60 + 2 + 5 bytes are sent, but the length field still says 62.
    EXPECT_EQ(trail.frame.size(), 67u);
    EXPECT_EQ(trail.len(), 62);
    EXPECT_EQ(trail.csum(), trail.computed_csum()) << "trailing bytes are outside the checksum";
    Query bad{Reply::ok().bad_checksum().build(qv, server_mac)};
    EXPECT_NE(bad.csum(), bad.computed_csum());
    // Version 02h lacks the 80h bit of the default 82h, and the reply then carries a zero
    // checksum.
    Query nosum{Reply::ok().build(Query{query(fn_read, 9, {}, 0x02)}, server_mac)};
    EXPECT_EQ(nosum.csum(), 0);
    EXPECT_EQ(Reply::ok().truncate(20).build(qv, server_mac).size(), 20u);
}

TEST_F(Responder, SeveralRepliesTimesAndDelays)
{
    // The first two queries use up this expectation and get silence; the third falls to the next
    // one, which sends two replies.
    server.expect(fn_close).times(2);
    server.expect(fn_close).reply(Reply::ok().seq_offset(1)).reply(Reply::ok().delay(2));
    EXPECT_TRUE(exchange(query(fn_close, 1)).empty());
    EXPECT_TRUE(exchange(query(fn_close, 1)).empty());
    auto got = exchange(query(fn_close, 1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq(), 2);
    // The step inside exchange() took the query, so a delay of 2 means this step stays quiet and
    // the next one delivers.
    server.step();
    Frame f;
    EXPECT_FALSE(link.a().receive(f)) << "the delayed reply came early";
    server.step();
    ASSERT_TRUE(link.a().receive(f));
    EXPECT_EQ(Query{f}.seq(), 1);
    EXPECT_EQ(server.queries().size(), 3u);
}

TEST_F(Responder, UnexpectedAndWrongFunctionAreProblems)
{
    server.expect(fn_open).reply(Reply::ok());
    EXPECT_TRUE(exchange(query(fn_create, 1)).empty());
    // The mismatch before used up the only expectation, so this query meets an empty queue and is
    // reported as unexpected instead.
    EXPECT_TRUE(exchange(query(fn_create, 2)).empty());
    ASSERT_EQ(server.problems().size(), 2u);
    EXPECT_NE(server.problems()[0].find("expected function 16h, got 17h"), std::string::npos);
    EXPECT_NE(server.problems()[1].find("unexpected"), std::string::npos);
}

TEST_F(Responder, FallbackAnswersWhenTheQueueIsEmpty)
{
    // The status echoes the function code, which proves that the fallback was given the actual
    // query.
    server.set_fallback([](const Query& q) { return std::vector<Reply>{Reply::status(q.func())}; });
    auto got = exchange(query(fn_delete, 4));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].word(frm_status), fn_delete);
    EXPECT_TRUE(server.problems().empty());
}
