// The in-process link pair: frames cross in order without faults, and each
// injected fault does what it says, the same way for the same seed.
#include <gtest/gtest.h>

#include <vector>

#include "lab/link_pair.h"

namespace {

Frame numbered(uint8_t n) { return Frame{n, 0, 0}; }

std::vector<uint8_t> drain(Link& l)
{
    std::vector<uint8_t> got;
    Frame f;
    while (l.receive(f)) got.push_back(f[0]);
    return got;
}

std::vector<uint8_t> run(uint32_t seed, const LinkFaults& faults, int n = 50)
{
    LinkPair p(seed);
    p.set_faults(faults);
    for (int i = 0; i < n; ++i) p.a().send(numbered(static_cast<uint8_t>(i)));
    return drain(p.b());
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

TEST(LinkPair, DropAll)
{
    LinkFaults f;
    f.drop = 1;
    EXPECT_TRUE(run(1, f).empty());
}

TEST(LinkPair, DuplicateAll)
{
    LinkFaults f;
    f.duplicate = 1;
    auto got = run(1, f, 3);
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2}));
}

TEST(LinkPair, ReorderSwapsNeighbours)
{
    LinkFaults f;
    f.reorder = 1;
    LinkPair p;
    p.set_faults(f);
    p.a().send(numbered(1)); // nothing to overtake
    p.a().send(numbered(2)); // overtakes 1
    EXPECT_EQ(drain(p.b()), (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(p.counters().reordered, 1u);
}

TEST(LinkPair, DelayHoldsFramesUntilTheClockPasses)
{
    LinkFaults f;
    f.delay_max = 5;
    uint64_t now = 0;
    LinkPair p(3);
    p.set_faults(f);
    p.set_clock([&] { return now; });
    for (uint8_t i = 0; i < 20; ++i) p.a().send(numbered(i));
    size_t total = 0;
    total += drain(p.b()).size();
    EXPECT_LT(total, 20u) << "some frames should be delayed";
    now = 5;
    total += drain(p.b()).size();
    EXPECT_EQ(total, 20u);
}

TEST(LinkPair, SameSeedSameFaults)
{
    LinkFaults f;
    f.drop = 0.3;
    f.duplicate = 0.2;
    f.reorder = 0.2;
    EXPECT_EQ(run(7, f), run(7, f));
    EXPECT_NE(run(7, f), run(8, f));
    auto got = run(7, f);
    EXPECT_LT(got.size(), 50u + 25u);
    EXPECT_GT(got.size(), 10u);
}
