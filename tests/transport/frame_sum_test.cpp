// The frame checksum on its worked examples and on cases that tell a
// rotate-right-then-add sum from near misses (rotation after the add, a
// left rotation, a plain byte sum, a sum that keeps a 17th bit). The
// expected values come from an independent implementation.
#include <gtest/gtest.h>

#include "tests/builds.h"

#include "transport/frame_sum.h"
#include "wire/frame.h"

MODEL_TEST(FrameSum, WorkedExamples)
{
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(frame_sum(abc, 3), 0x40AC);
    EXPECT_EQ(frame_sum(abc, 1), 0x0061);
}

MODEL_TEST(FrameSum, RotationDirectionAndOrder)
{
    const uint8_t ab[] = {0x01, 0x02};
    const uint8_t ba[] = {0x02, 0x01};
    const uint8_t ff[] = {0xFF, 0xFF};
    EXPECT_EQ(frame_sum(ab, 2), 0x8002); // bit 0 rotates into bit 15
    EXPECT_EQ(frame_sum(ba, 2), 0x0002);
    EXPECT_EQ(frame_sum(ff, 2), 0x817E);
}

MODEL_TEST(FrameSum, AdditionWrapsAtSixteenBits)
{
    // This run overflows 16 bits on the way; the carry is dropped.
    const uint8_t run[] = {99, 183, 239, 24, 109, 113, 147, 248, 108, 168, 224, 36, 130, 98, 82, 45};
    EXPECT_EQ(frame_sum(run, sizeof run), 0xE886);
}
