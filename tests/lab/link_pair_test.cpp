// The in-process link pair, and the faulty link in front of one of its
// ends: the pair carries frames in order each way, and each injected fault
// does what it says, in either direction, the same way for the same seed.
#include <gtest/gtest.h>

#include <vector>

#include "lab/faulty_link.h"
#include "lab/link_pair.h"

namespace {

// The tests number each frame in its first byte and compare the list of numbers that comes out at
// the far end, so loss, duplicates and order all show in one vector. A FaultyLink wraps one end of
// a LinkPair, and the test reads or writes through the wrapper on that side and through the bare
// end on the other. Its clock is a callable, so time stands still unless a test changes the
// variable behind it.
Frame numbered(uint8_t n) { return Frame{n, 0, 0}; }

std::vector<uint8_t> drain(Link& l)
{
    std::vector<uint8_t> got;
    Frame f;
    while (l.receive(f)) got.push_back(f[0]);
    return got;
}

// n frames sent at end a and received through a faulty link at end b.
std::vector<uint8_t> run(uint32_t seed, FaultOptions faults, int n = 50)
{
    LinkPair p;
    // The options are passed by value, so setting the seed here leaves the caller's copy alone and
    // one set of options can serve several seeds.
    faults.seed = seed;
    FaultyLink b(p.b(), faults, [] { return uint64_t{0}; });
    // All frames are queued before the first receive. The number is one byte, so n above 256 would
    // repeat numbers.
    for (int i = 0; i < n; ++i) p.a().send(numbered(static_cast<uint8_t>(i)));
    return drain(b);
}

} // namespace

TEST(LinkPair, InOrderBothWays)
{
    LinkPair p;
    p.a().send(numbered(1));
    p.a().send(numbered(2));
    p.b().send(numbered(9));
    EXPECT_EQ(drain(p.b()), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(drain(p.a()), (std::vector<uint8_t>{9}));
}

TEST(FaultyLink, PassesFramesUnchangedWithoutFaults)
{
    LinkPair p;
    FaultyLink a(p.a(), FaultOptions{}, [] { return uint64_t{0}; });
    a.send(numbered(1));
    a.send(numbered(2));
    p.b().send(numbered(9));
    EXPECT_EQ(drain(p.b()), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(drain(a), (std::vector<uint8_t>{9}));
    EXPECT_EQ(a.counters().sent, 2u);
    EXPECT_EQ(a.counters().received, 1u);
}

TEST(FaultyLink, DropAll)
{
    FaultOptions f;
    f.loss = 1;
    EXPECT_TRUE(run(1, f).empty());
}

TEST(FaultyLink, LossAppliesOnTheWayOutToo)
{
    LinkPair p;
    FaultOptions f;
    f.loss = 1;
    FaultyLink a(p.a(), f, [] { return uint64_t{0}; });
    for (uint8_t i = 0; i < 5; ++i) a.send(numbered(i));
    EXPECT_TRUE(drain(p.b()).empty());
    EXPECT_EQ(a.counters().lost_out, 5u);
}

TEST(FaultyLink, DuplicateAll)
{
    FaultOptions f;
    f.duplicate = 1;
    auto got = run(1, f, 3);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2}));
}

TEST(FaultyLink, DuplicateOnTheWayOut)
{
    LinkPair p;
    FaultOptions f;
    f.duplicate = 1;
    FaultyLink a(p.a(), f, [] { return uint64_t{0}; });
    a.send(numbered(4));
    EXPECT_EQ(drain(p.b()), (std::vector<uint8_t>{4, 4}));
    EXPECT_EQ(a.counters().duplicated, 1u);
}

TEST(FaultyLink, ReorderSwapsNeighbours)
{
    FaultOptions f;
    f.reorder = 1;
    LinkPair p;
    FaultyLink b(p.b(), f, [] { return uint64_t{0}; });
    p.a().send(numbered(1)); // nothing to overtake
    p.a().send(numbered(2)); // overtakes 1
    EXPECT_EQ(drain(b), (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(b.counters().reordered, 1u);
}

TEST(FaultyLink, DelayHoldsFramesUntilTheClockPasses)
{
    FaultOptions f;
    f.delay_spread = 5;
    f.seed = 3;
    uint64_t now = 0;
    LinkPair p;
    FaultyLink b(p.b(), f, [&] { return now; });
    for (uint8_t i = 0; i < 20; ++i) p.a().send(numbered(i));
    size_t total = 0;
    // The wrapper sits on the receiving end and first sees the frames in this drain, so their
    // delays are drawn at time 0. With a spread of 5, none may still be held at 5.
    total += drain(b).size();
    EXPECT_LT(total, 20u) << "some frames should be delayed";
    now = 5;
    total += drain(b).size();
    EXPECT_EQ(total, 20u);
}

TEST(FaultyLink, FixedDelayHoldsOutgoingFramesAndSaysWhenTheyAreDue)
{
    FaultOptions f;
    f.delay = 7;
    uint64_t now = 10;
    LinkPair p;
    FaultyLink a(p.a(), f, [&] { return now; });
    a.send(numbered(1));
    // Sent at 10 with a delay of 7, the frame is due at 17; 16 is the last tick at which it must
    // stay back.
    EXPECT_EQ(a.next_due(), 17u);
    now = 16;
    a.pump();
    EXPECT_TRUE(drain(p.b()).empty()) << "the frame left before its delay was over";
    now = 17;
    a.pump();
    EXPECT_EQ(drain(p.b()), (std::vector<uint8_t>{1}));
    // With nothing held, the due time is the largest value, so it never wins a minimum.
    EXPECT_EQ(a.next_due(), UINT64_MAX);
}

TEST(FaultyLink, SameSeedSameFaults)
{
    FaultOptions f;
    f.loss = 0.3;
    f.duplicate = 0.2;
    f.reorder = 0.2;
    EXPECT_EQ(run(7, f), run(7, f));
    EXPECT_NE(run(7, f), run(8, f));
    auto got = run(7, f);
    // About 42 frames are expected: 50 * 0.7 survive, and a fifth of those are doubled. The bounds
    // are loose, and fixed seeds keep the result repeatable.
    EXPECT_LT(got.size(), 50u + 25u);
    EXPECT_GT(got.size(), 10u);
}
