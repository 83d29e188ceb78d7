// The query exchange against the scripted responder: what a query carries,
// which replies are accepted and which are discarded (and that a discarded
// one leaves the attempt waiting for the next frame), discovery, and the
// over-long query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange_lab.h"
#include "wire/bytes.h"

namespace {

// Six bytes, so an accepted disk-info reply makes transact return 6, a result that differs from an
// empty reply's 0.
const std::vector<uint8_t> disk_info{0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
const MacAddr stranger{0x02, 0x99, 0x99, 0x99, 0x99, 0x99};

class Exchange : public ExchangeLab {
public:
    using ExchangeLab::ExchangeLab;
};
class ExchangeNoChecksums : public ExchangeLab {
public:
    // The false travels through ExchangeBed to fill_tx_header, so the header template itself is
    // what differs from the Exchange cases.
    explicit ExchangeNoChecksums(Build b) : ExchangeLab(b, false) {}
};

} // namespace

BUILD_TEST_F(Exchange, QueryCarriesTheCompletedHeader)
{
    std::vector<uint8_t> payload{'\\', 'D', 'I', 'R'};
    // The payload must be in tx_frame before the call, since transact is told its length and not
    // where it lies.
    std::copy(payload.begin(), payload.end(), b().tx_frame + frm_payload);
    pc.server.expect(fn_mkdir).reply(Reply::ok());
    ASSERT_EQ(transact(fn_mkdir, 4), 0);
    ASSERT_EQ(pc.server.queries().size(), 1u);
    const Query& q = pc.server.queries()[0];
    // The 60-byte header plus the 4 payload bytes give 64, and the length field must state the
    // same number.
    EXPECT_EQ(q.frame.size(), 64u);
    EXPECT_EQ(q.len(), 64);
    EXPECT_EQ(q.dst(), pc.server.mac());
    EXPECT_EQ(q.src(), pc.pd.mac());
    EXPECT_TRUE(q.type_ok());
    EXPECT_TRUE(q.reserved_clear());
    EXPECT_EQ(q.ver(), 0x82);
    // The counter is stepped before the frame goes out, so the first query of a fresh block
    // carries 1.
    EXPECT_EQ(q.seq(), 1);
    EXPECT_EQ(q.drive(), server_drive_c);
    EXPECT_EQ(q.func(), fn_mkdir);
    EXPECT_EQ(q.payload(), payload);
    EXPECT_EQ(q.csum(), q.computed_csum());
}

BUILD_TEST_F(Exchange, EmptyQueryChecksumCoversFourBytes)
{
    pc.server.expect(fn_diskinfo).reply(Reply::ok(disk_info));
    ASSERT_EQ(transact(fn_diskinfo), 6);
    const Query& q = pc.server.queries()[0];
    EXPECT_EQ(q.frame.size(), 60u);
    const uint8_t covered[4] = {0x82, 1, server_drive_c, fn_diskinfo};
    // With no payload the sum runs over the header's last four bytes, offsets 56 to 59: version,
    // sequence, drive and function. A sum begun earlier or carried past the stated length would
    // differ.
    EXPECT_EQ(q.csum(), frame_sum(covered, 4));
}

BUILD_TEST_F(ExchangeNoChecksums, QueryCarriesZeroChecksumAndReplyChecksumIsIgnored)
{
    // An arbitrary checksum stands in the reply; a receiver that still verified it would discard
    // the frame and never return 6.
    pc.server.expect(fn_diskinfo).reply(Reply::ok(disk_info).checksum(0x1234));
    EXPECT_EQ(transact(fn_diskinfo), 6);
    const Query& q = pc.server.queries()[0];
    // Version 0x02 here against 0x82 with checksums on: the top bit goes with the use of
    // checksums.
    EXPECT_EQ(q.ver(), 0x02);
    EXPECT_EQ(q.csum(), 0);
}

BUILD_TEST_F(Exchange, SequenceNumberAdvancesAndWraps)
{
    // Starting from 254, the two calls send 255 and then 0, so the byte wraps without skipping a
    // value.
    b().query_seq = 254;
    pc.server.expect_any().reply(Reply::ok()).times(2);
    transact(fn_chdir);
    transact(fn_chdir);
    ASSERT_EQ(pc.server.queries().size(), 2u);
    EXPECT_EQ(pc.server.queries()[0].seq(), 255);
    EXPECT_EQ(pc.server.queries()[1].seq(), 0);
    EXPECT_EQ(b().query_seq, 0);
}

BUILD_TEST_F(Exchange, AcceptedReplySetsReferences)
{
    pc.server.expect(fn_getattr).reply(Reply::status(5, {9, 8, 7}));
    ASSERT_EQ(transact(fn_getattr), 3);
    EXPECT_EQ(reply.status, 5);
    // The payload is not copied: the reference points into the block's rx_frame, so it holds the
    // reply just until that buffer is used again.
    ASSERT_EQ(reply.payload, b().rx_frame + frm_payload);
    EXPECT_EQ(reply.payload[0], 9);
    // 60 header bytes and 3 of payload leave 63 in rx_state. The unary plus hands the macro a
    // temporary value instead of a reference to the field.
    EXPECT_EQ(+b().rx_state, 63);
}

BUILD_TEST_F(Exchange, HeaderOnlyReplyReturnsZeroWithReferencesSet)
{
    pc.server.expect(fn_rmdir).reply(Reply::status(3));
    // A return of 0 means an empty payload, not a failure; the server's status 3 has to be read
    // from the reference.
    ASSERT_EQ(transact(fn_rmdir), 0);
    EXPECT_EQ(reply.status, 3);
    EXPECT_EQ(reply.payload, b().rx_frame + frm_payload);
}

BUILD_TEST_F(Exchange, LongestQueryIsSentAndOneMoreIsNot)
{
    pc.server.expect(fn_write).reply(Reply::ok({0, 4}));
    EXPECT_EQ(transact(fn_write, frame_max_payload), 2);
    ASSERT_EQ(pc.server.queries().size(), 1u);
    EXPECT_EQ(pc.server.queries()[0].frame.size(), frame_max_len);

    // 77 is a marker: an exchange that got as far as waiting for a reply would overwrite it.
    // Together with the saved sequence number and references it shows that the length is refused
    // before any state changes.
    b().rx_state = 77;
    uint8_t seq = b().query_seq;
    ReplyRef before = reply;
    EXPECT_EQ(transact(fn_write, frame_max_payload + 1), net_too_long) << "not told from an empty reply";
    EXPECT_EQ(pc.server.queries().size(), 1u) << "an over-long query was sent";
    EXPECT_EQ(b().query_seq, seq);
    EXPECT_EQ(+b().rx_state, 77);
    EXPECT_EQ(reply.payload, before.payload);
    EXPECT_EQ(reply.status, before.status);
}

// Each bad reply is sent just before a good one: the bad one must be
// discarded and the good one accepted within the same attempt (one send).
struct BadReply {
    std::string what;
    // A function instead of a finished Reply, so the row's reply is built when its test runs.
    std::function<Reply()> make;
};

class ExchangeDiscards : public WithRow<ExchangeLab, BadReply> {
public:
    using WithRow::WithRow;
};

Frame runt()
{
    // One byte short of the 60-byte header, the longest frame that must fail on received size
    // alone.
    Frame f(59, 0);
    return f;
}

// clang-format off
const BadReply bad_replies[] = {BadReply{"other_sender", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).from(stranger); }},
        BadReply{"other_destination", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).to(stranger); }},
        BadReply{"broadcast_destination", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).to(mac_broadcast); }},
        BadReply{"other_type", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).type(0x08, 0x00); }},
        BadReply{"type_bytes_swapped", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).type(0xB5, 0x88); }},
        BadReply{"previous_sequence", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).seq_offset(-1); }},
        BadReply{"next_sequence", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).seq_offset(1); }},
        BadReply{"stated_length_59", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).len_field(59); }},
        BadReply{"stated_length_0", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).len_field(0); }},
        BadReply{"stated_length_beyond_received", [] { return Reply::ok({1, 2, 3, 4, 5, 6}).len_field(67); }},
        BadReply{"stated_length_ffff", [] { return Reply::ok({1, 2, 3, 4, 5, 6}).len_field(0xFFFF); }},
        BadReply{"shorter_than_header", [] { return Reply::raw(runt()); }},
        BadReply{"bad_checksum", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).bad_checksum(); }},
        BadReply{"bad_checksum_version_2", [] { return Reply::ok({1, 2, 3, 4, 5, 6, 7}).version(0x02).bad_checksum(); }},
        BadReply{"checksum_short_of_stated_length",
                 [] { return Reply::ok({1, 2, 3, 4, 5, 6}).trailing(4).len_field(70); }}};
// clang-format on

TABLE_TEST(Cases, ExchangeDiscards, BadReplyIsDiscardedAndWaitingGoesOn, bad_replies,
           [](const BadReply& r, size_t) { return std::string(r.what); })
{
    // The good reply comes a few polls later, after the bad one was examined
    // (a frame arriving while another waits in rx_frame would be refused).
    pc.server.expect(fn_diskinfo).reply(row().make()).reply(Reply::ok(disk_info).delay(3));
    // The result tells which reply was taken: an accepted seven-byte bad one would give 7, and so
    // would the row that receives 66 bytes but states 67, since 67 - 60 = 7.
    ASSERT_EQ(transact(fn_diskinfo), 6);
    EXPECT_EQ(pc.server.queries().size(), 1u) << "the attempt did not go on after discarding";
    EXPECT_EQ(reply.payload[0], 0x01);
    // A refusal would mean that the good frame came while the bad one still occupied rx_frame, and
    // the case would then not test the discard.
    EXPECT_EQ(pc.pd.counters().refused, 0u);
}

BUILD_TEST_F(Exchange, ReplyVersionTwoIsStillVerifiedAndAcceptedWhenRight)
{
    // The reply's own version byte does not switch verification off; the bad_checksum_version_2
    // row covers the same version with a wrong sum.
    pc.server.expect(fn_diskinfo).reply(Reply::ok(disk_info).version(0x02));
    EXPECT_EQ(transact(fn_diskinfo), 6);
}

BUILD_TEST_F(Exchange, TrailingBytesAreIgnored)
{
    // 100 bytes received, 80 stated: 20 payload bytes, checksum over 56..79.
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    pc.server.expect(fn_read).reply(Reply::ok(data).trailing(20, 0x5A));
    EXPECT_EQ(transact(fn_read, 8), 20);
    // After acceptance rx_state holds the stated length, 80, and no longer the 100 bytes received.
    EXPECT_EQ(+b().rx_state, 80);
    // Index 19 is the last stated byte and holds 19 + 1 = 20; the filler 0x5A starts right behind
    // it.
    EXPECT_EQ(reply.payload[19], 20);
}

BUILD_TEST_F(Exchange, ReplyFromStrangerIsAcceptedInDiscoveryAndTeachesTheServer)
{
    const MacAddr broadcast = mac_broadcast;
    std::copy(broadcast.begin(), broadcast.end(), b().tx_frame + frm_dst);
    pc.server.expect(fn_diskinfo).reply(Reply::ok(disk_info).from(stranger));
    // The responder's own address answers first and the stranger three polls later, so the call
    // succeeds only by passing over the first reply.
    pc.server.expect(fn_diskinfo).reply(Reply::ok(disk_info)).reply(Reply::ok(disk_info).from(stranger).delay(3));
    ASSERT_EQ(transact(fn_diskinfo, 0, true), 6);
    EXPECT_EQ(pc.server.queries()[0].dst(), mac_broadcast);
    // Accepting a reply in discovery writes its source address over the broadcast destination in
    // tx_frame, which later queries reuse.
    EXPECT_EQ(mac_at(b().tx_frame + frm_dst), stranger);

    // From now on queries go to the stranger and only its replies count: the
    // responder's own (other) address is discarded.
    ASSERT_EQ(transact(fn_diskinfo), 6);
    EXPECT_EQ(pc.server.queries()[1].dst(), stranger);
    // One query per call: discarding the responder's reply did not cost the second call another
    // send.
    EXPECT_EQ(pc.server.queries().size(), 2u);
}

// Discovery relaxes the test of the sender but not that of the destination: neither a broadcast
// reply nor one addressed to another station may be taken.
BUILD_TEST_F(Exchange, DiscoveryStillDemandsOurAddress)
{
    pc.server.expect(fn_diskinfo)
        .reply(Reply::ok(disk_info).from(stranger).to(mac_broadcast))
        .reply(Reply::ok(disk_info).to(stranger).delay(3));
    // Four more unanswered sends, which with the one above make the five a call spends before it
    // gives up.
    pc.server.expect(fn_diskinfo).times(4);
    EXPECT_EQ(transact(fn_diskinfo, 0, true), net_no_reply);
    EXPECT_EQ(mac_at(b().tx_frame + frm_dst), pc.server.mac()) << "a discarded reply taught the server address";
}

BUILD_TEST_F(Exchange, NoReplyCostsExactlyFiveSends)
{
    pc.server.expect(fn_close).times(5);
    EXPECT_EQ(transact(fn_close, 2), net_no_reply);
    ASSERT_EQ(pc.server.queries().size(), 5u);
    for (const auto& q : pc.server.queries()) {
        // The sequence number is stepped once per call, not per send, so a late answer to an
        // earlier send of the same query still matches.
        EXPECT_EQ(q.seq(), 1);
        EXPECT_EQ(q.frame, pc.server.queries()[0].frame) << "a repeated send differs";
    }
    // 0xBEEF is the fixture's initial status, so finding it here shows that transact left the
    // reference alone.
    EXPECT_EQ(reply.status, 0xBEEF) << "references set without a reply";
    EXPECT_TRUE(pc.server.problems().empty());
}

BUILD_TEST_F(Exchange, ReplyToAnyOfTheSendsIsAccepted)
{
    // Three silent attempts, then an answer to the fourth send, which is why four queries are
    // logged.
    pc.server.expect(fn_close).times(3);
    pc.server.expect(fn_close).reply(Reply::ok());
    EXPECT_EQ(transact(fn_close, 2), 0);
    EXPECT_EQ(pc.server.queries().size(), 4u);
}

BUILD_TEST_F(Exchange, LateReplyToThePreviousQueryIsDiscarded)
{
    // The first query goes unanswered; its reply comes during the second.
    pc.server.expect(fn_close).times(5);
    ASSERT_EQ(transact(fn_close, 2), net_no_reply);
    // A copy, so the responder's lambda does not lean on a log that the next call extends.
    Query first = pc.server.queries()[0];
    pc.server.expect(fn_close).answer([&](const Query&) {
        // The stale reply repeats the first query's sequence number, 1, while the second query
        // carries 2; the right one follows three polls later, once rx_frame is free again.
        return std::vector<Reply>{Reply::ok().seq(first.seq()).with_status(7), Reply::ok().delay(3)};
    });
    EXPECT_EQ(transact(fn_close, 2), 0);
    // Both replies are empty and would return 0, so the status alone tells them apart: 7 would
    // mean that the stale one was accepted.
    EXPECT_EQ(reply.status, 0);
}
