// Long copies each way through a corvane process over UDP, at 0 % and at
// 30 % frame loss (each direction), byte for byte; and creates, deletes and
// renames under the same loss, counted in corvane's trace, which must show
// each of them run exactly as often as the shell asked -- a lost reply is
// answered from the replay cache, never by running the query again.
//
// The lab's link spares the last of a query's five sends and its reply
// (spare_final_send), so every query gets through and the run checks the
// system's behaviour under loss rather than its retry budget; every earlier
// send and reply is lost at the full rate. Lab time is simulated, so the
// time-outs after lost frames cost no real time.
//
// Both builds copy 10 MB each way: the native build and the real binary
// under the CPU emulator (about 25 s per case there).
#include <tuple>

#include "corvane_process.h"
#include "e2e_support.h"
#include "wire/frame.h"

namespace {

constexpr size_t copy_bytes = 10u << 20;
constexpr int rename_rounds = 20; // each a rename there and back
constexpr int create_delete_rounds = 10;

const int loss_percents[] = {0, 30};
std::string loss_name(int pct, size_t) { return "loss" + std::to_string(pct); }

class CopyUnderLoss : public BuildRow<int> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Builds, CopyUnderLoss, EachWayByteExactAndNameOpsRunOnce, loss_percents, loss_name)
{
    const int loss_pct = row();
    if (std::string why = build_unavailable(build()); !why.empty()) { GTEST_SKIP() << why; }
    const size_t bytes = copy_bytes;
    Scratch dir;
    write_random_file(dir.host() + "/big.bin", bytes, 7);
    write_random_file(dir.host() + "/small.bin", 3000, 8);
    CorvaneProcess server = CorvaneProcess::udp({"C=" + dir.share()});
    ASSERT_TRUE(server.running()) << server.log();

    SessionOptions o = udp_options(server.address());
    o.faults.loss = loss_pct / 100.0;
    o.faults.seed = 1234;
    o.faults.spare_final_send = true;
    LabUnderTest pc(o, build(), dir.host());
    ASSERT_TRUE(pc.ready());
    pc.must("VARDEL :: C-F");

    pc.must("COPY HOST:big.bin F:\\BIG.BIN");
    EXPECT_TRUE(read_file(dir.share() + "/BIG.BIN") == read_file(dir.host() + "/big.bin"))
        << "host -> DOS copy differs";
    pc.must("COPY F:\\BIG.BIN HOST:back.bin");
    EXPECT_TRUE(read_file(dir.host() + "/back.bin") == read_file(dir.host() + "/big.bin"))
        << "DOS -> host copy differs";

    for (int i = 0; i < rename_rounds; ++i) {
        pc.must("REN F:\\BIG.BIN TMP.BIN");
        pc.must("REN F:\\TMP.BIN BIG.BIN");
    }
    EXPECT_TRUE(exists(dir.share() + "/BIG.BIN"));
    for (int i = 0; i < create_delete_rounds; ++i) {
        pc.must("COPY HOST:small.bin F:\\S.BIN");
        pc.must("DEL F:\\S.BIN");
    }
    EXPECT_FALSE(exists(dir.share() + "/S.BIN"));
    pc.must("VARDEL /U");

    const TraceCounts t = server.trace();
    EXPECT_EQ(t.run(fn_rename), 2 * rename_rounds) << "a rename ran twice, or not at all";
    EXPECT_EQ(t.run(fn_delete), create_delete_rounds) << "a delete ran twice, or not at all";
    EXPECT_EQ(t.run(fn_create), 1 + create_delete_rounds) << "a create ran twice, or not at all";
    const FaultCounters& f = pc.session().link().counters();
    int name_replays = t.resent(fn_rename) + t.resent(fn_delete) + t.resent(fn_create);
    if (loss_pct == 0) {
        EXPECT_EQ(f.resends, 0u);
        EXPECT_EQ(name_replays, 0);
    } else {
        EXPECT_GT(f.lost_in, 0u);
        EXPECT_GT(f.lost_out, 0u);
        // Lost replies of name operations were answered from the cache.
        EXPECT_GT(name_replays, 0) << "no rename, delete or create lost its reply: the check proved nothing";
        RecordProperty("frames_lost", static_cast<int>(f.lost_in + f.lost_out));
    }
}

} // namespace
