// The far helpers every handler moves names and data with: far_copy's
// byte-at-a-time upward order, and the name measures bounded by DOS's
// 128-byte name buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "exchange_lab.h"
#include "state/dos_layout.h"

namespace {
class FarHelpers : public ExchangeLab {
public:
    using ExchangeLab::ExchangeLab;

protected:
    FarPtr buf{0x0000, 0x7000};
    void put(const char* s, size_t n) { pc.machine.mem.write(buf, s, n); }
};
} // namespace

MODEL_TEST_F(FarHelpers, CopyGoesUpwardByteByByte)
{
    put("ABCDEF", 6);
    // Overlapping copy one byte up: an upward byte copy smears the first byte.
    far_copy(far_add(buf, 1), buf, 5);
    char out[7] = {};
    pc.machine.mem.read(buf, out, 6);
    EXPECT_STREQ(out, "AAAAAA");
}

MODEL_TEST_F(FarHelpers, CopyOfZeroBytesTouchesNothing)
{
    put("XY", 2);
    far_copy(far_add(buf, 1), buf, 0);
    EXPECT_EQ(pc.machine.mem.r8(far_add(buf, 1)), 'Y');
}

MODEL_TEST_F(FarHelpers, NameLengths)
{
    struct Case {
        const char* name;
        uint16_t strlen, no_wild;
    };
    const Case cases[] = {
        // clang-format off
        {"", 0, 0},
        {"\\DIR\\FILE.TXT", 13, 13},
        {"\\DIR\\*.TXT", 10, 0xFFFF},
        {"\\DIR\\FILE?.TXT", 14, 0xFFFF},
        {"\\A", 2, 2},
        // clang-format on
    };
    for (const auto& c : cases) {
        put(c.name, std::strlen(c.name) + 1);
        EXPECT_EQ(far_strlen(buf), c.strlen) << c.name;
        EXPECT_EQ(name_len_no_wild(buf), c.no_wild) << c.name;
    }
}

MODEL_TEST_F(FarHelpers, WildcardAfterTheNulDoesNotCount)
{
    put("AB\0*", 4);
    EXPECT_EQ(name_len_no_wild(buf), 2);
}

MODEL_TEST_F(FarHelpers, NameWithoutNulStopsAtTheBuffer)
{
    // 128 letters, then a '*' and more letters just past the buffer: neither
    // measure may look beyond the 128 bytes.
    std::string s(sda_name_len, 'N');
    s += "*MORE";
    put(s.data(), s.size());
    EXPECT_EQ(far_strlen(buf), sda_name_len);
    EXPECT_EQ(name_len_no_wild(buf), sda_name_len);
}

MODEL_TEST_F(FarHelpers, BlockFarNamesTheDataSegment)
{
    FarPtr p = block_far(b().rx_frame);
    EXPECT_EQ(p.seg, plat_data_segment());
    EXPECT_EQ(p.off, offsetof(ResidentBlock, rx_frame));
}
