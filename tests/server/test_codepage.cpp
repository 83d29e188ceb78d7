// Code pages: every page --codepage accepts maps each of its bytes to one
// character and back, its upper case is what the real kernels' file-name
// tables give (with the differences kept on purpose), and unknown pages are
// refused.
#include <gtest/gtest.h>

#include <string>

#include "lab/kernel_upcase.h"
#include "server/cli.h"
#include "server/codepage.h"

using namespace corvane;

namespace {

TEST(CodePages, TheDosPagesOfTheIssueAreKnown)
{
    const auto& known = known_code_pages();
    for (uint16_t p : {437, 850, 852, 857, 858, 866})
        EXPECT_NE(std::find(known.begin(), known.end(), p), known.end()) << p;
    for (uint16_t p : {0, 1, 1252, 65001, 999})
        EXPECT_EQ(CodePage::load(p), nullptr) << p; // not DOS pages, or not single-byte ones
}

// Each byte with a character comes back as itself through UTF-8, every
// character has exactly one byte, and a name made of all of them survives.
TEST(CodePages, EveryAcceptedPageRoundTripsEachByte)
{
    for (uint16_t n : known_code_pages()) {
        auto p = CodePage::load(n);
        ASSERT_NE(p, nullptr) << n;
        std::string all_bytes;
        for (unsigned b = 1; b < 256; ++b) {
            std::string utf8, back;
            std::string one(1, static_cast<char>(b));
            if (p->decode(static_cast<uint8_t>(b)) == CodePage::no_char) {
                EXPECT_FALSE(p->to_utf8(one, utf8)) << n << " byte " << b;
                continue;
            }
            all_bytes += one;
            ASSERT_TRUE(p->to_utf8(one, utf8)) << n << " byte " << b;
            ASSERT_TRUE(p->from_utf8(utf8, back)) << n << " byte " << b;
            EXPECT_EQ(back, one) << n << " byte " << b;
        }
        std::string utf8, back;
        ASSERT_TRUE(p->to_utf8(all_bytes, utf8)) << n;
        ASSERT_TRUE(p->from_utf8(utf8, back)) << n;
        EXPECT_EQ(back, all_bytes) << n;
        EXPECT_GE(all_bytes.size(), 200u) << n << ": a DOS page defines nearly every byte";
    }
}

TEST(CodePages, UpperCaseIsFinalAndKeepsAscii)
{
    for (uint16_t n : known_code_pages()) {
        auto p = CodePage::load(n);
        for (unsigned b = 0; b < 256; ++b) {
            uint8_t u = p->upper(static_cast<uint8_t>(b));
            // The kernel sends names in upper case: what is shown must be a
            // name the kernel leaves alone.
            EXPECT_EQ(p->upper(u), u) << n << " byte " << b;
            if (b < 0x80) { EXPECT_EQ(u, (b >= 'a' && b <= 'z') ? b - 32 : b) << n << " byte " << b; }
        }
    }
}

// What each kernel's own table gives, byte by byte, and the few places where
// corvane keeps another answer.
TEST(CodePages, UpperCaseFollowsTheKernelsTables)
{
    struct Known {
        const lab::KernelUpcase* table;
        std::vector<uint8_t> differ; // bytes where corvane answers otherwise
    } cases[] = {
        // clang-format off
        // FreeDOS turns e acute into E although the page has E acute (90h);
        // corvane shows CAFÉ for café as the page can.
        {&lab::upcase_freedos_437, {0x82}},
        // Page 437 with the country file strips accents as FreeDOS does.
        {&lab::upcase_msdos8_437_country, {0x82}},
        // 850 and 857 turn y diaeresis into '_' or keep it; corvane strips
        // it to Y as 437 does. 857 has no character at D5h at all.
        {&lab::upcase_msdos8_850, {0x98}},
        {&lab::upcase_msdos8_857, {0xD5, 0xED}},
        {&lab::upcase_msdos8_852, {}},
        {&lab::upcase_msdos8_865, {}},
        {&lab::upcase_msdos8_866, {}},
        // clang-format on
    };
    for (const Known& k : cases) {
        auto p = CodePage::load(k.table->code_page);
        ASSERT_NE(p, nullptr) << k.table->kernel;
        for (unsigned i = 0; i < 128; ++i) {
            uint8_t b = static_cast<uint8_t>(0x80 + i);
            bool expected_same = std::find(k.differ.begin(), k.differ.end(), b) == k.differ.end();
            EXPECT_EQ(p->upper(b) == k.table->high[i], expected_same)
                << k.table->kernel << ": byte " << std::hex << unsigned(b) << " kernel " << unsigned(k.table->high[i])
                << " corvane " << unsigned(p->upper(b));
        }
    }
}

TEST(CodePages, NamesOfTheIssueInTheirPages)
{
    struct Case {
        uint16_t page;
        const char* utf8;
        std::string dos_upper; // the bytes DOS shows
    } cases[] = {
        // clang-format off
        {437, "café.txt",   "CAF\x90.TXT"},
        {437, "Ärger.txt",  "\x8ERGER.TXT"},
        {437, "über.txt",   "\x9A" "BER.TXT"},
        {437, "naïve.txt",  "NAIVE.TXT"},   // no I diaeresis in 437: its base letter
        {850, "naïve.txt",  "NA\xD8VE.TXT"}, // 850 has it
        {857, "ğş.txt",     "\xA6\x9E.TXT"},
        {857, "ıİç.txt",    "I\x98\x80.TXT"},
        {857, "öü.txt",     "\x99\x9A.TXT"},
        {866, "файл.txt",   "\x94\x80\x89\x8B.TXT"},
        // clang-format on
    };
    for (const Case& k : cases) {
        auto p = CodePage::load(k.page);
        std::string dos;
        ASSERT_TRUE(p->from_utf8(k.utf8, dos)) << k.utf8;
        for (char& c : dos) c = static_cast<char>(p->upper(static_cast<uint8_t>(c)));
        EXPECT_EQ(dos, k.dos_upper) << k.page << " " << k.utf8;
    }
}

TEST(CodePages, TextThatIsNotUtf8OrNotInThePageIsRefused)
{
    auto p437 = CodePage::load(437);
    std::string out;
    for (const char* bad :
         {"\xC3", "\xC3\x28", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "ğ", "日本"})
        EXPECT_FALSE(p437->from_utf8(bad, out)) << bad;
}

TEST(CodePages, ClientsWithoutAKnownPageGetTheServersOwn)
{
    CodePages pages(850);
    EXPECT_EQ(pages.for_client(0).number(), 850);
    EXPECT_EQ(pages.for_client(857).number(), 857);
    EXPECT_EQ(pages.for_client(4711).number(), 850);
    EXPECT_EQ(pages.get(4711), nullptr);
}

TEST(CodePages, CommandLineTakesKnownPagesOnly)
{
    CliConfig a;
    EXPECT_EQ(parse_cli({"--udp", "127.0.0.1:0", "C=/tmp"}, a), "");
    EXPECT_EQ(a.server.code_page, 437);
    CliConfig b;
    EXPECT_EQ(parse_cli({"--udp", "127.0.0.1:0", "--codepage", "857", "C=/tmp"}, b), "");
    EXPECT_EQ(b.server.code_page, 857);
    for (const char* bad : {"999", "0", "1252", "cp437", "", "65537"}) {
        CliConfig c;
        EXPECT_NE(parse_cli({"--udp", "127.0.0.1:0", "--codepage", bad, "C=/tmp"}, c).find("--codepage"),
                  std::string::npos)
            << bad;
    }
}

} // namespace
