// The FCB form of the last component of sda_fn1 that the entry builds
// before every served request but disk information: the dot rule, the
// cases the rule leaves open (a component too long for 11 bytes is cut at
// the field's end), and that nothing beyond the 11 bytes is ever written.
#include <cstring>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/payloads.h"

namespace {

struct FcbCase {
    const char* fn1;
    const char* fcb; // 11 characters
};

const FcbCase fcb_cases[] = {
    // clang-format off
    {"F:\\FILE.TXT", "FILE    TXT"},
    {"F:\\DIR\\NOEXT", "NOEXT      "},
    {"F:\\", "           "},
    {"F:\\DIR\\", "           "},
    {"F:\\X.Y.Z", "X       Z  "},
    {"F:\\ABCDEFGHIJ", "ABCDEFGHIJ "},        // the rule lets 9-11 characters run on
    {"F:\\ABCDEFGHIJKLMNOP", "ABCDEFGHIJK"},  // cut at the field's end
    {"F:\\NAME.EXTENSION", "NAME    EXT"},    // cut at the field's end
    {"F:\\ABCDEFGHIJKLM.X", "ABCDEFGHXJK"},   // the dot still moves back to 8
    {"F:\\????????.???", "???????????"},
    {"F:\\A\\B\\C.D", "C       D  "},
    {"NOSLASH.AB", "NOSLASH AB "},
    {"", "           "},
    {".", "           "},
    // clang-format on
};

class FcbName : public BuildRow<FcbCase> {
public:
    using BuildRow::BuildRow;
};

// Commit sends nothing and takes its drive from the SFT, so sda_fn1 can hold
// anything.
// The index keeps names unique: several names reduce to the same letters.
std::string fcb_case_name(const FcbCase& c, size_t index)
{
    std::string fn1 = c.fn1;
    std::string shown = fn1.empty() ? "empty" : fn1 == "." ? "dot" : fn1;
    return case_name(std::to_string(index) + " " + shown, index);
}

TABLE_TEST(Table, FcbName, Built, fcb_cases, fcb_case_name)
{
    const FcbCase& c = row();
    SCOPED_TRACE(c.fn1);
    RedirLab lab(build());
    lab.fill(lab.sda_at(sda_fcb_name - 4), fcb_name_len + 8, 0xA5);
    lab.set_name(sda_fn1, c.fn1);
    CpuRegs out = lab.request(sub_commit, lab.open_sft(1, 2));
    EXPECT_FALSE(out.cf());
    std::vector<uint8_t> around = lab.bytes(lab.sda_at(sda_fcb_name - 4), fcb_name_len + 8);
    EXPECT_EQ(std::string(around.begin() + 4, around.begin() + 4 + fcb_name_len), c.fcb);
    for (int i : {0, 1, 2, 3, 15, 16, 17, 18}) EXPECT_EQ(around[i], 0xA5) << "byte " << i - 4;
}

// A name without its NUL in the whole 128-byte buffer: only the buffer is
// read, only the field is written.
BUILD_TEST(FcbName, NameWithoutNul)
{
    RedirLab lab(build());
    lab.fill(lab.sda_at(sda_fn1), sda_name_len, 'Q');
    lab.m.mem.w8(lab.sda_at(sda_fn1 + 100), '\\');
    lab.fill(lab.sda_at(sda_fcb_name + fcb_name_len), 4, 0xA5);
    lab.request(sub_commit, lab.open_sft(1, 2));
    EXPECT_EQ(lab.bytes(lab.sda_at(sda_fcb_name), fcb_name_len), std::vector<uint8_t>(fcb_name_len, 'Q'));
    EXPECT_EQ(lab.bytes(lab.sda_at(sda_fcb_name + fcb_name_len), 4), std::vector<uint8_t>(4, 0xA5));
}

} // namespace
