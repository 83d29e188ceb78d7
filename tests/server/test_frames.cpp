// Which frames the server takes and how it frames its replies.
#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

// Tests the server at frame level: which queries it answers, which it drops in silence, and how a
// reply's header is filled in. Raw frames go straight to handle() through answered(), so tests can
// damage them and look only at whether a reply came. Tests that need decoded replies go through
// DosClient, whose own checks must then pass too.
class Frames : public ServerTest {
protected:
    bool answered(const Bytes& f)
    {
        Bytes r;
        return srv->handle(f.data(), f.size(), link->now, r);
    }
};

TEST_F(Frames, ReplyHeader)
{
    Bytes q = c->frame(fn_getattr, DosClient::path("\\"));
    Bytes r;
    ASSERT_TRUE(srv->handle(q.data(), q.size(), link->now, r));
    EXPECT_TRUE(std::equal(client_mac.begin(), client_mac.end(), r.begin()));
    EXPECT_TRUE(std::equal(server_mac.begin(), server_mac.end(), r.begin() + 6));
    EXPECT_EQ(r[12], 0x88);
    EXPECT_EQ(r[13], 0xB5);
    EXPECT_EQ(r16(r, 52), r.size());
    // The 60-byte header plus the nine-byte get-attributes payload.
    EXPECT_EQ(r.size(), 69u);
    EXPECT_EQ(r[57], q[57]);
    EXPECT_EQ(r16(r, 54), bsd_sum(r.data() + 56, r.size() - 56));
    // Bytes 14 to 51 lie between the EtherType and the length field and must be zero.
    EXPECT_TRUE(std::all_of(r.begin() + 14, r.begin() + 52, [](uint8_t b) { return b == 0; }));
}

TEST_F(Frames, NoChecksumQueryGetsNoChecksumReply)
{
    DosClient plain(*link, client_mac, server_mac, drive_c, false);
    Answer r = plain.query(fn_getattr, DosClient::path("\\"));
    ASSERT_TRUE(r.got);
    // The checksum field must be zero and its version bit clear, mirroring the query.
    EXPECT_EQ(r16(plain.last_raw, 54), 0);
    EXPECT_EQ(plain.last_raw[56] & 0x80, 0);
}

TEST_F(Frames, RefusedFrames)
{
    Bytes good = c->frame(fn_chdir, DosClient::path("\\"));
    // Proves that the unspoiled query is answered, so a later refusal comes from the spoiling and
    // not from the query itself.
    ASSERT_TRUE(answered(good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        // clang-format off
        {"short", [](Bytes& f) { f.resize(59); }},
        {"ethertype", [](Bytes& f) { f[13] = 0xB6; }},
        {"other destination", [](Bytes& f) { f[5] = 0x02; }},
        {"broadcast non-probe", [](Bytes& f) { std::fill(f.begin(), f.begin() + 6, 0xFF); }},
        {"group source", [](Bytes& f) { f[6] = 0x01; }},
        {"length below header", [](Bytes& f) { f[52] = 59; f[53] = 0; }},
        {"length beyond received", [](Bytes& f) { f[52] = static_cast<uint8_t>(f.size() + 1); }},
        {"version 3", [](Bytes& f) { f[56] = 0x83; }},
        {"checksum", [](Bytes& f) { f[54] ^= 1; }},
        {"payload bit flip", [](Bytes& f) { f[60] ^= 0x40; }},
        // clang-format on
    };
    // Each case starts from a new frame, so damage does not add up. Address and EtherType bytes
    // lie before offset 56, where the checksum starts, so spoiling them leaves it matching and the
    // refusal has another cause.
    for (const Case& k : cases) {
        Bytes f = c->frame(fn_chdir, DosClient::path("\\"));
        k.spoil(f);
        EXPECT_FALSE(answered(f)) << k.what;
    }
    Bytes huge(1200, 0);
    EXPECT_FALSE(answered(huge));
}

TEST_F(Frames, TrailingBytesAreIgnored)
{
    Bytes f = c->frame(fn_mkdir, DosClient::path("\\PAD"));
    // Added after the length and checksum were set, so both still describe the frame without these
    // bytes. Had they been taken as part of the path, PAD would not exist under that name.
    f.insert(f.end(), {'X', 'Y', 'Z'}); // Ethernet padding
    Bytes r;
    ASSERT_TRUE(srv->handle(f.data(), f.size(), link->now, r));
    EXPECT_EQ(r16(r, 58), 0);
    EXPECT_TRUE(dir.exists("PAD"));
}

TEST_F(Frames, AllowListAndChecksumPolicy)
{
    ServerOptions opt;
    opt.allow = {client2_mac};
    opt.checksum = ChecksumPolicy::require;
    // Replaces the server, the link and `c`, so the extra clients are made afterwards.
    start(opt);
    auto allowed = other_client();
    EXPECT_TRUE(allowed->query(fn_chdir, DosClient::path("\\")).got);
    EXPECT_FALSE(c->query(fn_chdir, DosClient::path("\\")).got);
    EXPECT_FALSE(c->probe().got);
    DosClient plain(*link, client2_mac, server_mac, drive_c, false);
    EXPECT_FALSE(plain.query(fn_chdir, DosClient::path("\\")).got);
    // The two are the change-directory query and the probe from `c`, whose address is not listed.
    // The query from `plain` has a listed address and counts only under no_checksum.
    EXPECT_EQ(srv->counters().not_allowed, 2u);
    EXPECT_EQ(srv->counters().no_checksum, 1u);
}

TEST_F(Frames, ProbeAnsweredFromOwnAddress)
{
    Answer r = c->probe();
    ASSERT_TRUE(r.got);
    // The probe went to the broadcast address, yet the reply must name the server's own, which is
    // how a client learns it.
    EXPECT_TRUE(std::equal(server_mac.begin(), server_mac.end(), c->last_raw.begin() + 6));
    EXPECT_EQ(r.payload.size(), 6u);
}

} // namespace
