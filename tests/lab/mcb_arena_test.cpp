// The DOS memory arena: which block each allocation strategy picks and
// where in it the allocation lands, merging of free neighbours, resizing,
// and the errors DOS gives.
#include <gtest/gtest.h>

#include "lab/mcb_arena.h"

namespace {

constexpr uint16_t first = 0x1000;
constexpr uint16_t end = 0x2000;
constexpr uint16_t owner = 0x0555;

// Blocks, lowest first (segments of the blocks, MCB one below):
//   1001 used 10h | 1012 free 40h | 1053 used 10h | 1064 free 20h |
//   1085 used 10h | 1096 free up to 2000h (or used when top_used)
constexpr uint16_t low_big = 0x1012, low_small = 0x1064, top = 0x1096;

struct Arena {
    Memory mem;
    McbArena arena{mem};
    explicit Arena(bool top_used = false)
    {
        arena.init(first, end);
        for (uint16_t paras : {0x10, 0x40, 0x10, 0x20, 0x10}) arena.allocate(paras, owner, AllocStrategy::first_fit);
        if (top_used) arena.allocate(end - top, owner, AllocStrategy::first_fit);
        arena.free(low_big);
        arena.free(low_small);
    }
};

struct PickCase {
    const char* what;
    AllocStrategy how;
    uint16_t paras;
    bool top_used;
    uint16_t seg;
};

class Strategies : public ::testing::TestWithParam<PickCase> {};

} // namespace

TEST_P(Strategies, PickTheirBlock)
{
    const PickCase& c = GetParam();
    Arena a(c.top_used);
    MemResult r = a.arena.allocate(c.paras, owner, c.how);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.seg, c.seg);
    EXPECT_TRUE(a.arena.intact());
    // The rest of the chosen block stays free and the chain adds up.
    uint32_t total = 0;
    for (const auto& b : a.arena.blocks()) total += b.paras + 1u;
    EXPECT_EQ(total, static_cast<uint32_t>(end - first));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Strategies,
    ::testing::Values(PickCase{"first_fit_lowest", AllocStrategy::first_fit, 0x18, false, low_big},
                      PickCase{"best_fit_smallest", AllocStrategy::best_fit, 0x18, false, low_small},
                      PickCase{"best_fit_exact", AllocStrategy::best_fit, 0x20, false, low_small},
                      PickCase{"best_fit_only_big_fits", AllocStrategy::best_fit, 0x30, false, low_big},
                      PickCase{"last_fit_top_of_highest", AllocStrategy::last_fit, 0x18, false, end - 0x18},
                      PickCase{"last_fit_highest_that_fits", AllocStrategy::last_fit, 0x18, true, low_small + 0x20 - 0x18},
                      PickCase{"last_fit_skips_too_small", AllocStrategy::last_fit, 0x30, true, low_big + 0x40 - 0x30},
                      PickCase{"last_fit_whole_block", AllocStrategy::last_fit, 0x20, true, low_small}),
    [](const auto& info) { return std::string(info.param.what); });
// clang-format on

TEST(McbArena, BlocksListOwnersAndTypes)
{
    Arena a;
    auto blocks = a.arena.blocks();
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[1].seg, low_big);
    EXPECT_EQ(blocks[1].owner, mcb_owner_free);
    EXPECT_EQ(blocks[2].owner, owner);
    EXPECT_FALSE(blocks[4].last);
    EXPECT_TRUE(blocks[5].last);
    EXPECT_EQ(a.arena.owned_by(owner).size(), 3u);
    EXPECT_EQ(a.mem.r8(FarPtr{0, static_cast<uint16_t>(low_big - 1)}), 'M');
    EXPECT_EQ(a.mem.r8(FarPtr{0, static_cast<uint16_t>(blocks[5].mcb)}), 'Z');
}

TEST(McbArena, FailureReportsTheLargestBlock)
{
    Arena a(true);
    MemResult r = a.arena.allocate(0x41, owner, AllocStrategy::first_fit);
    EXPECT_EQ(r.error, err_no_memory);
    EXPECT_EQ(r.max, 0x40);
}

TEST(McbArena, AdjacentFreeBlocksMergeWhenAllocating)
{
    Arena a(true);
    // Free the used block between the two low free blocks: 40h + 1 + 10h + 1 + 20h.
    a.arena.free(0x1053);
    EXPECT_EQ(a.arena.largest_free(), 0x72);
    MemResult r = a.arena.allocate(0x72, owner, AllocStrategy::first_fit);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.seg, low_big);
}

TEST(McbArena, ResizeGrowsIntoFreeNeighbourShrinksAndRefuses)
{
    Arena a(true);
    uint16_t used = 0x1001;                         // 10h paragraphs, a 40h free block behind it
    EXPECT_EQ(a.arena.resize(used, 0x51).error, 0); // all of it: 10h + 1 + 40h
    EXPECT_EQ(a.arena.blocks()[0].paras, 0x51);
    EXPECT_EQ(a.arena.blocks()[1].seg, 0x1053);

    MemResult r = a.arena.resize(used, 0x52);
    EXPECT_EQ(r.error, err_no_memory);
    EXPECT_EQ(r.max, 0x51);

    EXPECT_EQ(a.arena.resize(used, 0x08).error, 0);
    auto b = a.arena.blocks();
    EXPECT_EQ(b[0].paras, 0x08);
    EXPECT_EQ(b[1].owner, mcb_owner_free);
    EXPECT_EQ(b[1].paras, 0x51 - 0x08 - 1);
    EXPECT_TRUE(a.arena.intact());
}

TEST(McbArena, BadBlockAndBrokenChain)
{
    Arena a;
    EXPECT_EQ(a.arena.free(0x1002), err_bad_block); // not the start of a block
    EXPECT_EQ(a.arena.resize(0x1002, 1).error, err_bad_block);
    a.mem.w8(FarPtr{0, 0x1052}, 0x00); // trash the MCB of the used block behind the low free one
    EXPECT_FALSE(a.arena.intact());
    EXPECT_EQ(a.arena.allocate(0x50, owner, AllocStrategy::first_fit).error, err_arena_trashed);
}

// Upper memory: conventional memory ends with DOS's system block, the UMBs
// follow it; linking turns the system block's 'Z' into 'M' so the chain
// goes on into them. Each part of an allocation keeps to its blocks (fails
// if low memory spilled into the UMBs, the high part missed them, or the
// link did not reach them).
TEST(McbArena, UpperMemoryLinkAndParts)
{
    Memory mem;
    McbArena arena{mem};
    arena.init(first, end);
    arena.add_upper(0x3000, 0x3800);
    EXPECT_FALSE(arena.upper_linked());
    auto b = arena.blocks();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1].mcb, end - 1);
    EXPECT_EQ(b[1].owner, mcb_owner_dos);
    EXPECT_EQ(b[1].name, "SC");
    EXPECT_TRUE(b[1].last) << "unlinked: the chain ends at the system block";
    EXPECT_EQ(b[2].seg, 0x3001);
    EXPECT_EQ(arena.largest_free(ArenaPart::chain), end - 1 - first - 1);
    EXPECT_EQ(arena.largest_free(ArenaPart::high), 0x3800 - 0x3000 - 1);

    EXPECT_EQ(arena.allocate(0x10, owner, AllocStrategy::last_fit).seg, end - 1 - 0x10) << "unlinked chain";
    arena.set_upper_linked(true);
    EXPECT_EQ(mem.r8(FarPtr{0, static_cast<uint16_t>(end - 1)}), mcb_type_more);
    EXPECT_EQ(arena.allocate(0x10, owner, AllocStrategy::last_fit).seg, 0x3800 - 0x10) << "linked chain";
    EXPECT_EQ(arena.allocate(0x10, owner, AllocStrategy::last_fit, ArenaPart::low).seg, end - 1 - 0x21);
    EXPECT_EQ(arena.allocate(0x10, owner, AllocStrategy::first_fit, ArenaPart::high).seg, 0x3001);
    EXPECT_EQ(arena.allocate(0x800, owner, AllocStrategy::first_fit, ArenaPart::high).error, err_no_memory);
    EXPECT_TRUE(arena.intact());
    // A UMB block is freed whether or not the UMBs are linked.
    arena.set_upper_linked(false);
    EXPECT_EQ(arena.free(0x3001), 0);
    EXPECT_TRUE(arena.intact());
}
