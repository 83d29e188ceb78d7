// The resident block's initial data: subfn_table serves exactly the 21
// subfunctions the redirector handles (each entry its own number, every
// other entry FFh), and the room the layout leaves for the start-up stack.
#include <gtest/gtest.h>

#include <set>

#include "state/resident_block.h"

TEST(SubfnTable, ServesExactlyTheHandledSubfunctions)
{
    const std::set<int> served{0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E,
                               0x0F, 0x11, 0x13, 0x16, 0x17, 0x1B, 0x1C, 0x21, 0x2D, 0x2E};
    ASSERT_EQ(served.size(), 21u);
    for (int i = 1; i < subfn_count; ++i) {
        if (served.count(i))
            EXPECT_EQ(subfn_table_init[i], i) << "subfunction " << i;
        else
            EXPECT_EQ(subfn_table_init[i], subfn_not_served) << "subfunction " << i;
    }
    EXPECT_EQ(subfn_table_init[0], 0x00) << "index 0 holds 00h; the filter rejects it before the table";
}

TEST(ResidentBlockLayout, StartUpStackFitsAboveTheVariables)
{
    // The start-up stack (1024 bytes) sits directly above the variables; the
    // private stack starts two bytes below the block's end.
    EXPECT_LE(resident_vars_size + startup_stack_size, resident_block_size);
    EXPECT_EQ(private_stack_top, 0x0DAA);
    EXPECT_EQ(resident_block_paras * 16u, 3504u);
    EXPECT_EQ(unload_record_offset + sizeof(UnloadRecord), offsetof(ResidentBlock, req_drive));
}
