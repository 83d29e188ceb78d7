// The in-process link pair: frames cross in order, each way to the other end
// only.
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
