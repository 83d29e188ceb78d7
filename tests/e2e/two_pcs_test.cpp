// Two lab PCs (two MAC addresses) on one corvane process over UDP: each
// writes a file of its own, the writes interleaved piece by piece, and both
// files come out whole; both open one file and contend for a locked record,
// which the server guards for its owner until it is unlocked, with DOS's
// lock-violation code in AX and in the extended error; and every pair of
// the DOS sharing table holds between the two machines and on one.
#include <sys/stat.h>

#include <fstream>

#include "../sharing_cases.h"
#include "corvane_process.h"
#include "e2e_support.h"

namespace {

constexpr MacAddr mac_a{0x02, 0x00, 0x00, 0x00, 0xAA, 0x01};
constexpr MacAddr mac_b{0x02, 0x00, 0x00, 0x00, 0xBB, 0x02};
constexpr size_t piece = 4096;
constexpr int pieces = 64;
constexpr uint8_t open_rw_deny_none = 0x42;
constexpr uint16_t lock_violation = 33;
constexpr uint32_t record_at = 100, record_len = 50;

std::vector<uint8_t> pattern(uint8_t seed, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

uint16_t write_at(DosFiles& f, uint16_t h, uint32_t pos, const std::vector<uint8_t>& data)
{
    uint32_t at = 0;
    uint16_t written = 0;
    if (uint16_t e = f.seek(h, SeekFrom::start, static_cast<int32_t>(pos), at)) return e;
    return f.write(h, data, written);
}

uint16_t read_at(DosFiles& f, uint16_t h, uint32_t pos, uint16_t n)
{
    uint32_t at = 0;
    std::vector<uint8_t> data;
    if (uint16_t e = f.seek(h, SeekFrom::start, static_cast<int32_t>(pos), at)) return e;
    return f.read(h, n, data);
}

class TwoPcs : public BuildTest {
public:
    using BuildTest::BuildTest;

protected:
    void SetUp() override
    {
        if (std::string why = build_unavailable(build()); !why.empty()) { GTEST_SKIP() << why; }
        server = std::make_unique<CorvaneProcess>(CorvaneProcess::udp({"C=" + dir.share()}));
        ASSERT_TRUE(server->running()) << server->log();
        a = std::make_unique<LabUnderTest>(udp_options(server->address(), mac_a), build(), dir.host());
        b = std::make_unique<LabUnderTest>(udp_options(server->address(), mac_b), build(), dir.host());
        ASSERT_TRUE(a->ready() && b->ready());
        a->must("VARDEL :: C-F");
        b->must("VARDEL :: C-F");
    }

    Scratch dir;
    std::unique_ptr<CorvaneProcess> server;
    std::unique_ptr<LabUnderTest> a, b;
};

// Would catch files or positions mixed up between clients (one open-file
// table shared wrongly, replies sent to the wrong client).
BUILD_TEST_F(TwoPcs, InterleavedWritesToTwoFiles)
{
    uint16_t ha = 0, hb = 0;
    ASSERT_EQ(a->files().create("F:\\FROM_A.BIN", 0, ha), 0);
    ASSERT_EQ(b->files().create("F:\\FROM_B.BIN", 0, hb), 0);
    const std::vector<uint8_t> da = pattern(1, piece * pieces), db = pattern(2, piece * pieces);
    for (int i = 0; i < pieces; ++i) {
        auto part = [&](const std::vector<uint8_t>& d) {
            return std::vector<uint8_t>(d.begin() + i * piece, d.begin() + (i + 1) * piece);
        };
        ASSERT_EQ(write_at(a->files(), ha, i * piece, part(da)), 0);
        ASSERT_EQ(write_at(b->files(), hb, i * piece, part(db)), 0);
    }
    EXPECT_EQ(a->files().close(ha), 0);
    EXPECT_EQ(b->files().close(hb), 0);
    EXPECT_TRUE(read_file(dir.share() + "/FROM_A.BIN") == std::string(da.begin(), da.end()));
    EXPECT_TRUE(read_file(dir.share() + "/FROM_B.BIN") == std::string(db.begin(), db.end()));
    // Each sees the other's file through its own drive.
    EXPECT_NE(a->must("DIR F:").find("FROM_B   BIN"), std::string::npos);
    EXPECT_NE(b->must("DIR F:").find("FROM_A   BIN"), std::string::npos);
}

// Both machines hold one file read/write deny-none and write alternate
// pieces of it. Would catch a write landing at a position other than its
// own (a position or size kept per client) or one machine's write undoing
// the other's.
BUILD_TEST_F(TwoPcs, InterleavedWritesToOneFile)
{
    uint16_t ha = 0, hb = 0;
    ASSERT_EQ(a->files().create("F:\\BOTH.BIN", 0, ha), 0);
    ASSERT_EQ(a->files().close(ha), 0);
    ASSERT_EQ(a->files().open("F:\\BOTH.BIN", open_rw_deny_none, ha), 0);
    ASSERT_EQ(b->files().open("F:\\BOTH.BIN", open_rw_deny_none, hb), 0);
    const std::vector<uint8_t> da = pattern(3, piece * pieces), db = pattern(4, piece * pieces);
    std::string want;
    for (int i = 0; i < pieces; ++i) {
        const std::vector<uint8_t>& d = i % 2 ? db : da;
        std::vector<uint8_t> part(d.begin() + i * piece, d.begin() + (i + 1) * piece);
        ASSERT_EQ(write_at(i % 2 ? b->files() : a->files(), i % 2 ? hb : ha, i * piece, part), 0);
        want.append(part.begin(), part.end());
    }
    EXPECT_EQ(a->files().close(ha), 0);
    EXPECT_EQ(b->files().close(hb), 0);
    EXPECT_TRUE(read_file(dir.share() + "/BOTH.BIN") == want);
}

// Would catch locks that are per client instead of shared, a lock that
// does not guard reads and writes, or an unlock that leaves the record held.
BUILD_TEST_F(TwoPcs, ContendForOneLockedRecord)
{
    {
        std::vector<uint8_t> init(1000, '.');
        std::ofstream(dir.share() + "/SHARED.DAT", std::ios::binary).write(reinterpret_cast<char*>(init.data()), 1000);
    }
    uint16_t ha = 0, hb = 0;
    ASSERT_EQ(a->files().open("F:\\SHARED.DAT", open_rw_deny_none, ha), 0);
    ASSERT_EQ(b->files().open("F:\\SHARED.DAT", open_rw_deny_none, hb), 0);

    ASSERT_EQ(a->files().lock(ha, record_at, record_len), 0);
    EXPECT_EQ(b->files().lock(hb, record_at + 20, 10), lock_violation) << "B locked inside A's record";
    EXPECT_EQ(b->files().extended_error(), lock_violation);
    EXPECT_EQ(b->files().lock(hb, record_at, record_len + 10), lock_violation) << "a range over A's record";
    EXPECT_EQ(b->files().unlock(hb, record_at, record_len), lock_violation) << "B unlocked A's record";
    EXPECT_EQ(b->files().extended_error(), lock_violation);
    EXPECT_EQ(read_at(b->files(), hb, record_at, record_len), lock_violation);
    EXPECT_EQ(write_at(b->files(), hb, record_at + 30, {'B'}), lock_violation);
    EXPECT_EQ(b->files().lock(hb, 200, 10), 0) << "a record beside A's must be free";
    EXPECT_EQ(write_at(a->files(), ha, record_at + 10, {'A'}), 0) << "the owner writes its own record";

    ASSERT_EQ(a->files().unlock(ha, record_at, record_len), 0);
    EXPECT_EQ(b->files().lock(hb, record_at + 20, 10), 0) << "the record stayed locked after the unlock";
    EXPECT_EQ(write_at(b->files(), hb, record_at + 20, {'B'}), 0);
    EXPECT_EQ(write_at(a->files(), ha, record_at + 20, {'A'}), lock_violation) << "B's new lock does not guard";
    EXPECT_EQ(b->files().unlock(hb, record_at + 20, 10), 0);
    EXPECT_EQ(b->files().unlock(hb, 200, 10), 0);
    EXPECT_EQ(a->files().close(ha), 0);
    EXPECT_EQ(b->files().close(hb), 0);

    std::string data = read_file(dir.share() + "/SHARED.DAT");
    ASSERT_EQ(data.size(), 1000u);
    EXPECT_EQ(data[record_at + 10], 'A');
    EXPECT_EQ(data[record_at + 20], 'B');
    EXPECT_EQ(data[record_at + 30], '.');
}

// Every pair of the DOS sharing table: A holds the file, then B (another
// machine) or A itself opens it again, on a writable and on a read-only
// file. Would catch the DOS side losing the sharing bits of the open mode,
// a refusal reported as anything but a sharing violation, or corvane's table
// wrong for any pair between machines.
BUILD_TEST_F(TwoPcs, SharingTableEveryPair)
{
    using namespace sharing_cases;
    std::ofstream(dir.share() + "/SHARE.DAT") << "shared";
    std::ofstream(dir.share() + "/SHARE.RO") << "read-only";
    ASSERT_EQ(chmod((dir.share() + "/SHARE.RO").c_str(), 0444), 0);
    for (bool read_only : {false, true}) {
        const char* path = read_only ? "F:\\SHARE.RO" : "F:\\SHARE.DAT";
        for (bool same : {false, true}) {
            DosFiles& later = same ? a->files() : b->files();
            for (int h = 0; h < modes; ++h) {
                if (read_only && writes(h)) continue;
                uint16_t held = 0;
                ASSERT_EQ(a->files().open(path, mode_of(h), held), 0) << describe(h, h, same, read_only);
                for (int l = 0; l < modes; ++l) {
                    uint16_t second = 0;
                    uint16_t got = later.open(path, mode_of(l), second);
                    EXPECT_EQ(got, expected(h, l, same, read_only)) << describe(h, l, same, read_only);
                    if (got == 0) { EXPECT_EQ(later.close(second), 0); }
                }
                EXPECT_EQ(a->files().close(held), 0);
            }
        }
    }
}

} // namespace
