// The command line: every result code of cmdline_parse with what an
// accepted line leaves in Options, the drive map and the server address;
// mac_parse and the two hexadecimal routines. Catches a rule applied out of
// order (e.g. a bad /p length taken for a bad digit), a case fold missing,
// a drive pair taken for an address, and partial state on failure.
#include <gtest/gtest.h>

#include "tests/builds.h"

#include <array>
#include <cstddef>
#include <random>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lab/lab_pc.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/resident_block.h"
#include "installer/cmdline.h"
#include "wire/frame.h"

namespace {

struct ParseCase {
    const char* line; // arguments after the program name, blank-separated
    int16_t code;
    uint8_t flags = 0;
    uint16_t pd_int = 0;
    const char* map = ""; // "FC GC": local F: shows server C:, local G: too
};

const ParseCase parse_cases[] = {
    {"", cmd_incomplete},
    // Unload.
    // clang-format off
    {"/u", cmd_ok, opt_unload},
    {"/u /q", cmd_ok, opt_unload | opt_quiet},
    {"/U /N", cmd_ok, opt_unload | opt_no_checksum},
    {"/u /p=61 /n", cmd_ok, opt_unload | opt_no_checksum, 0x61},
    {"/u C-F", cmd_bad_address},
    {"C-F /u", cmd_bad_address},
    {"/u ::", cmd_bad_address},
    {"/u 02:5a:3c:81:e7:4d", cmd_bad_address},
    // clang-format on
    // Incomplete installs.
    // clang-format off
    {"C-F", cmd_incomplete},
    {"02:5a:3c:81:e7:4d", cmd_incomplete},
    {"/q", cmd_incomplete},
    // clang-format on
    // The two examples of the usage text, and the order of arguments.
    // clang-format off
    {"02:5a:3c:81:e7:4d C-F /q", cmd_ok, opt_quiet, 0, "FC"},
    {"/q 02:5a:3c:81:e7:4d C-F", cmd_ok, opt_quiet, 0, "FC"},
    {":: C-X D-Y E-Z /p=6F", cmd_ok, opt_discover, 0x6F, "XC YD ZE"},
    // clang-format on
    // Drive pairs.
    // clang-format off
    {"02:5a:3c:81:e7:4d c-f", cmd_ok, 0, 0, "FC"},
    {"02:5a:3c:81:e7:4d C-f", cmd_ok, 0, 0, "FC"},
    {"02:5a:3c:81:e7:4d z-a", cmd_ok, 0, 0, "AZ"},
    {"02:5a:3c:81:e7:4d C-F C-G", cmd_ok, 0, 0, "FC GC"},
    {"02:5a:3c:81:e7:4d C-F D-F", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d C-F d-f", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d C-[", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d [-C", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d _-C", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d \xC3-C", cmd_bad_drive},
    {"02:5a:3c:81:e7:4d C-\x80", cmd_bad_drive},
    {"1-F C-F", cmd_bad_address},      // not a pair: an address that fails
    {"02:5a:3c:81:e7:4d C-FF", cmd_bad_address}, // 4 characters: a second address
    // clang-format on
    // Server addresses.
    // clang-format off
    {"02:5A:3C:81:E7:4D C-F", cmd_ok, 0, 0, "FC"},
    {"00-11-22-33-44-55 C-F", cmd_bad_address},
    {":: :: C-F", cmd_bad_address},
    {":: 02:5a:3c:81:e7:4d C-F", cmd_bad_address},
    {"02:5a:3c:81:e7:4d :: C-F", cmd_bad_address},
    {"ff:ff:ff:ff:ff:ff C-F", cmd_ok, 0, 0, "FC"},
    {"::: C-F", cmd_bad_address},
    // clang-format on
    // Options.
    // clang-format off
    {"/p=6f :: C-F", cmd_ok, opt_discover, 0x6F, "FC"},
    {"/P=6F :: C-F", cmd_ok, opt_discover, 0x6F, "FC"},
    {"/p=6F /p=61 :: C-F", cmd_ok, opt_discover, 0x61, "FC"},
    {"/p=00 :: C-F", cmd_bad_value},
    {"/p=zz :: C-F", cmd_bad_value},
    {"/p=6g :: C-F", cmd_bad_value},
    {"/p :: C-F", cmd_bad_value},
    {"/p= :: C-F", cmd_bad_address},
    {"/p=6 :: C-F", cmd_bad_address},
    {"/p=123 :: C-F", cmd_bad_address},
    {"/p=060 :: C-F", cmd_bad_address},
    {"/q=1 :: C-F", cmd_bad_value},
    {"/q= :: C-F", cmd_bad_value},
    {"/n=1 :: C-F", cmd_bad_value},
    {"/u=1", cmd_bad_value},
    {"/x :: C-F", cmd_bad_option},
    {"/ :: C-F", cmd_bad_form},
    {"/qq :: C-F", cmd_bad_form},
    {"/q:1 :: C-F", cmd_bad_form},
    {":: C-F /n /n /q /q", cmd_ok, opt_discover | opt_no_checksum | opt_quiet, 0, "FC"},
    // clang-format on
    // The first failing argument decides.
    {"/x C-F D-F", cmd_bad_option},
    {"C-F D-F /x", cmd_bad_drive},
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// An argument list as the start-up hands it over: argv[0] the program.
struct Args {
    explicit Args(const std::string& line)
    {
        words.push_back("VARDEL");
        for (auto& w : split(line)) words.push_back(w);
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    std::vector<std::string> words;
    std::vector<char*> argv;
};

// Runs cmdline_parse as the main routine does: map cleared, Options zeroed.
int16_t parse(Args& args, Options& opt)
{
    for (auto& e : rb().unload.drive_map) e = drive_unmapped;
    opt = Options{};
    opt.argc = static_cast<int16_t>(args.words.size());
    opt.argv = args.argv.data();
    return cmdline_parse(opt);
}

int16_t parse(const std::string& line, Options& opt)
{
    Args args(line);
    return parse(args, opt);
}

class CmdlineTest : public BuildTest {
public:
    using BuildTest::BuildTest;

protected:
    LabPc pc;
    HostProcess prog{pc.dos}; // its data area is the current rb()
};

MODEL_TEST_F(CmdlineTest, EveryCodeOfTheTable)
{
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(std::string("vardel ") + c.line);
        Options opt;
        ASSERT_EQ(parse(c.line, opt), c.code);
        if (c.code != cmd_ok) continue;
        EXPECT_EQ(opt.flags, c.flags);
        EXPECT_EQ(opt.pd_int_req, c.pd_int);
        std::array<uint8_t, drive_count> want;
        want.fill(drive_unmapped);
        for (const std::string& m : split(c.map)) want[m[0] - 'A'] = static_cast<uint8_t>(m[1] - 'A');
        for (uint8_t d = 0; d < drive_count; ++d)
            EXPECT_EQ(rb().unload.drive_map[d], want[d]) << "drive " << char('A' + d);
    }
}

MODEL_TEST_F(CmdlineTest, ServerAddressGoesIntoTheFrame)
{
    Options opt;
    ASSERT_EQ(parse("02:5a:3c:81:E7:4D C-F", opt), cmd_ok);
    const uint8_t want[6] = {0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
    EXPECT_EQ(0, std::memcmp(&rb().tx_frame[frm_dst], want, 6));
}

MODEL_TEST_F(CmdlineTest, DiscoveryLeavesTheDestinationAlone)
{
    uint8_t* dst = &rb().tx_frame[frm_dst];
    for (int i = 0; i < 6; ++i) dst[i] = static_cast<uint8_t>(0x40 + i);
    Options opt;
    ASSERT_EQ(parse(":: C-F", opt), cmd_ok);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], 0x40 + i);
}

MODEL_TEST_F(CmdlineTest, ArgcBoundsTheWalk)
{
    // Arguments behind argc are never looked at.
    Args args("02:5a:3c:81:e7:4d C-F /x");
    Options opt;
    ASSERT_EQ(parse(args, opt), cmd_bad_option);
    opt.argc = 3;
    for (auto& e : rb().unload.drive_map) e = drive_unmapped;
    EXPECT_EQ(cmdline_parse(opt), cmd_ok);
}

// Outside bytes: random argument lists, built from pieces that come close
// to valid ones and from arbitrary bytes. Whatever the result, the parser
// writes nothing of the block but the drive map and the server address, it
// maps only drives that exist, and it answers with one of its codes.
MODEL_TEST_F(CmdlineTest, RandomArgumentsTouchOnlyTheirFields)
{
    const char* pieces[] = {"C-F",
                            "c-f",
                            "Z-A",
                            "[-C",
                            "C-[",
                            "::",
                            ":",
                            "/",
                            "/q",
                            "/Q=",
                            "/p=",
                            "/p=6F",
                            "/p=0",
                            "/u",
                            "/n",
                            "/x",
                            "02:5a:3c:81:e7:4d",
                            "02:5a:3c:81:e7:4",
                            "ff:FF:ff:FF:ff:ff",
                            "-",
                            "=",
                            ""};
    std::mt19937 rng(2026);
    std::vector<uint8_t> before(resident_block_size);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        std::vector<std::string> words;
        int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            std::string w;
            if (rng() % 3) {
                w = pieces[rng() % (sizeof pieces / sizeof *pieces)];
                if (!w.empty() && rng() % 4 == 0) w[rng() % w.size()] = static_cast<char>(1 + rng() % 255);
            } else {
                for (int k = static_cast<int>(rng() % 20); k > 0; --k) w += static_cast<char>(1 + rng() % 255);
            }
            if (!w.empty()) words.push_back(w);
        }
        Args args("");
        args.words.resize(1);
        args.argv.clear();
        for (auto& w : words) args.words.push_back(w);
        for (auto& w : args.words) args.argv.push_back(w.data());
        args.argv.push_back(nullptr);

        for (auto& e : rb().unload.drive_map) e = drive_unmapped;
        std::memcpy(before.data(), &rb(), before.size());
        Options opt{};
        opt.argc = static_cast<int16_t>(args.words.size());
        opt.argv = args.argv.data();
        int16_t code = cmdline_parse(opt);
        ASSERT_TRUE(code <= 0 && code >= -6) << code;

        const auto* after = reinterpret_cast<const uint8_t*>(&rb());
        size_t map_at = offsetof(ResidentBlock, unload) + offsetof(UnloadRecord, drive_map);
        size_t dst_at = offsetof(ResidentBlock, tx_frame) + frm_dst;
        for (size_t i = 0; i < before.size(); ++i) {
            bool allowed = (i >= map_at && i < map_at + drive_count) || (i >= dst_at && i < dst_at + 6);
            if (!allowed) { ASSERT_EQ(after[i], before[i]) << "block byte " << i << " written"; }
        }
        for (uint8_t d = 0; d < drive_count; ++d) {
            uint8_t e = rb().unload.drive_map[d];
            ASSERT_TRUE(e == drive_unmapped || e < drive_count);
        }
        if (code == cmd_ok) {
            ASSERT_EQ(opt.flags & ~0x0F, 0);
            ASSERT_LE(opt.pd_int_req, 0xFF);
        }
    }
}

struct MacCase {
    const char* text;
    int16_t result;
    uint8_t bytes_written; // leading bytes stored, the rest untouched
};

const MacCase mac_cases[] = {
    // clang-format off
    {"02:5a:3c:81:e7:4d", 0, 6},
    {"02:5A:3C:81:E7:4D", 0, 6},
    {"02:5a:3c:81:e7:4", -1, 0},
    {"02:5a:3c:81:e7:4d0", -1, 0},
    {"02:5a:3c:81:e7-4d", -1, 0},
    {"02:5a:3c:zz:e7:4d", -1, 3},
    {"x2:5a:3c:81:e7:4d", -1, 0},
    {"02:5a:3c:81:e7:4g", -1, 5},
    {"", -1, 0},
    // clang-format on
};

MODEL_TEST_F(CmdlineTest, MacParse)
{
    const uint8_t full[6] = {0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
    for (const MacCase& c : mac_cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[8];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(mac_parse(out, c.text), c.result);
        for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], i < c.bytes_written ? full[i] : 0xEE) << "byte " << int(i);
    }
}

MODEL_TEST(HexText, PairValue)
{
    const std::pair<const char*, int16_t> cases[] = {
        {"00", 0}, {"6d", 0x6D}, {"6D", 0x6D}, {"fF", 0xFF}, {"a09", 0xA0}, {"g0", -1}, {"0g", -1},
        {"0", -1}, {"", -1},     {"0:", -1},   {"/0", -1},   {"@0", -1},    {"`0", -1},
    };
    for (auto& [text, value] : cases) EXPECT_EQ(hex_pair_value(text), value) << '"' << text << '"';
}

MODEL_TEST(HexText, ByteText)
{
    const std::pair<uint8_t, const char*> cases[] = {{0, "00"}, {255, "FF"}, {10, "0A"}, {0x6F, "6F"}, {0xA0, "A0"}};
    for (auto& [value, text] : cases) {
        char out[4] = {'x', 'x', 'x', 'x'};
        hex_byte_text(out, value);
        EXPECT_STREQ(out, text);
        EXPECT_EQ(out[3], 'x');
    }
}

} // namespace
