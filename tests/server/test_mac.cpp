// MAC address text, as corvane's --mac and --allow and the lab's --mac read
// it and as the logs print it. Would catch a separator, digit case or length
// rule applied wrongly, or a printer whose text the parser does not take back.
#include <gtest/gtest.h>

#include <string>

#include "net/mac.h"

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    MacAddr mac;
};

const ParseCase parse_cases[] = {
    // clang-format off
    {"02:00:5e:10:00:01", true, {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}},
    {"02-00-5E-10-00-01", true, {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}},
    {"aA:bB:cC:dD:eE:fF", true, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
    {"02:00-5e:10-00:01", true, {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}},
    {"02:00:5e:10:00:0", false, {}},
    {"02:00:5e:10:00:011", false, {}},
    {"02.00.5e.10.00.01", false, {}},
    {"02:00:5e:10:00:0g", false, {}},
    {"", false, {}},
    // clang-format on
};

} // namespace

TEST(MacText, ParseTakesColonsOrDashesInEitherCaseAndNothingElse)
{
    for (const ParseCase& c : parse_cases) {
        MacAddr got{};
        EXPECT_EQ(mac_parse(c.text, got), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(got, c.mac) << c.text; }
    }
}

TEST(MacText, PrintsUpperCaseWithColonsAndParsesBack)
{
    const MacAddr m{0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x0D};
    EXPECT_EQ(mac_text(m), "02:5A:3C:81:E7:0D");
    MacAddr back{};
    ASSERT_TRUE(mac_parse(mac_text(m), back));
    EXPECT_EQ(back, m);
}

TEST(MacText, GroupAddressesAreTheOnesWithTheLowBitOfTheFirstByte)
{
    EXPECT_TRUE(mac_is_group(mac_broadcast));
    EXPECT_TRUE(mac_is_group(MacAddr{0x01, 0x00, 0x5E, 0, 0, 1}));
    EXPECT_FALSE(mac_is_group(MacAddr{0x02, 0x00, 0x5E, 0, 0, 1}));
}
