// Open, create and extended open: the refusals, the payload, every failure
// row (SFT and CX untouched), and the SFT filled on success field by field,
// with the fields the handler must leave alone checked too.
#include <cstring>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/payloads.h"

namespace {

constexpr uint16_t req_word = 0x0142;
// The action with a high byte, as MS-DOS 7's COMMAND.COM passes it (0101h),
// so that a row shows whether the high byte went to the server.
constexpr uint16_t ext_action = 0x0111;
constexpr uint16_t ext_attr = 0x0027; // the SDA's attribute word, read for MS-DOS 7 only
constexpr uint16_t ext_mode = 0x2042;
constexpr uint16_t caller_cx = 0xC1C2;
// CX of the INT 21h caller's registers that MS-DOS 7 and 8 saved, whose
// address they keep in the SDA: the program's attributes before the call.
constexpr uint16_t user_cx = 0x0020;

// Builds the 25-byte success payload: 1 + 11 + 2 + 2 + 4 + 2 + 2 + 1. The field order and values
// are what the SFT checks at the end of the test rely on, so change both together.
std::vector<uint8_t> open_reply(uint8_t mode = 0x02, uint16_t action = 2)
{
    return cat({{0x20},
                text("REPORT  TXT"),
                le16v(0x6000),
                le16v(0x5221),
                le32v(0x00012345),
                le16v(0x0777),
                le16v(action),
                {mode}});
}

struct OpenCase {
    const char* what;
    uint8_t sub;
    std::string fn1;
    Answer answer;
    Outcome out;
    // Left unset, check_sent still checks the number of sends, the function and the drive, but not
    // the payload.
    std::optional<std::vector<uint8_t>> payload = std::nullopt;
    // Must equal the mode given to open_reply in the same row; failing rows never read it.
    uint8_t granted = 0x02; // the open mode byte of the reply
    uint8_t dos_kind = dos_kind_msdos;
};

// The six bytes before the path. The path follows without its drive and colon, so "F:" alone sends
// just this head.
std::vector<uint8_t> request_head() { return cat({le16v(req_word), le16v(ext_action), le16v(ext_mode)}); }
// MS-DOS 7 and 8's extended open: attributes from the SDA, the action's low byte.
std::vector<uint8_t> msdos7_ext_head() { return cat({le16v(ext_attr), le16v(ext_action & 0xFF), le16v(ext_mode)}); }

// The path after the drive is 125 bytes, which with the 6-byte head gives 131. Must stay defined
// above open_cases, whose initialization copies it.
const std::string long_name = "F:\\" + std::string(124, 'A'); // 127 characters

// The 24- and 26-byte rows sit either side of the valid 25 and carry status 0, so the caller gets
// CF set with AX 0. A full 25-byte reply with status 5 must still fail.
const OpenCase open_cases[] = {
    // clang-format off
    {"open: wildcard in the name", sub_open, "F:\\*.TXT", no_query(), err(3)},
    {"create: wildcard in a directory", sub_create, "F:\\D?R\\A.TXT", no_query(), err(3)},
    {"extended open: one character", sub_extopen, "F", no_query(), err(3)},
    {"open: drive and colon only, empty path", sub_open, "F:", ok_reply(open_reply()), ok(), request_head()},
    {"open: 127 characters make a 131-byte payload", sub_open, long_name, ok_reply(open_reply()), ok(),
     cat({request_head(), text(long_name.substr(2))})},
    {"open: no reply", sub_open, "F:\\A.TXT", silence(), err(2), cat({request_head(), text("\\A.TXT")})},
    {"create: 24-byte reply", sub_create, "F:\\A", ok_reply(std::vector<uint8_t>(24, 1)), err(0)},
    {"create: 26-byte reply", sub_create, "F:\\A", ok_reply(std::vector<uint8_t>(26, 1)), err(0)},
    {"open: 25-byte reply with status 5", sub_open, "F:\\A", status_reply(5, open_reply()), err(5)},
    {"open: refused with an empty reply", sub_open, "F:\\A", status_reply(2), err(2)},
    {"open: done", sub_open, "F:\\DIR\\REPORT.TXT", ok_reply(open_reply()), ok(),
     cat({request_head(), text("\\DIR\\REPORT.TXT")})},
    {"create: done", sub_create, "F:\\REPORT.TXT", ok_reply(open_reply()), ok()},
    {"extended open: done, action in CX", sub_extopen, "F:\\REPORT.TXT", ok_reply(open_reply(0x02, 3)), ok()},
    {"open: the server grants read-only", sub_open, "F:\\REPORT.TXT", ok_reply(open_reply(0x00)), ok(), std::nullopt, 0x00},
    {"extended open: stack word and whole action sent", sub_extopen, "F:\\R.TXT", ok_reply(open_reply(0x02, 3)), ok(),
     cat({request_head(), text("\\R.TXT")})},
    {"extended open, MS-DOS 7: SDA attributes, action low byte", sub_extopen, "F:\\R.TXT",
     ok_reply(open_reply(0x02, 3)), ok(), cat({msdos7_ext_head(), text("\\R.TXT")}), 0x02, dos_kind_msdos7},
    {"extended open, MS-DOS 7: refused", sub_extopen, "F:\\R.TXT", status_reply(5), err(5),
     cat({msdos7_ext_head(), text("\\R.TXT")}), 0x02, dos_kind_msdos7},
    {"open, MS-DOS 7: stack word and whole action sent", sub_open, "F:\\R.TXT", ok_reply(open_reply()), ok(),
     cat({request_head(), text("\\R.TXT")}), 0x02, dos_kind_msdos7},
    {"create, MS-DOS 7: stack word and whole action sent", sub_create, "F:\\R.TXT", ok_reply(open_reply()), ok(),
     cat({request_head(), text("\\R.TXT")}), 0x02, dos_kind_msdos7},
    // clang-format on
};

class Open : public BuildRow<OpenCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Open, Outcome, open_cases, CaseWhat())
{
    const OpenCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.set_name(sda_fn1, c.fn1);
    lab.b().dos_kind = c.dos_kind;
    lab.m.mem.w16(lab.sda_at(sda_ext_action), ext_action);
    lab.m.mem.w16(lab.sda_at(sda_ext_attr), ext_attr);
    lab.m.mem.w16(lab.sda_at(sda_ext_mode), ext_mode);
    FarPtr sft = lab.sft();
    lab.fill(sft, sft_entry_size, 0x77);
    lab.m.mem.w16(far_add(sft, sft_open_mode), 0x4212); // DOS's mode word: high byte 42h
    FarPtr user_regs = far_add(lab.buffer(), 0x200);
    lab.fill(user_regs, 24, 0x55);
    lab.m.mem.w16(far_add(user_regs, user_regs_cx), user_cx);
    lab.m.mem.wfar(lab.sda_at(sda_user_regs_msdos7), user_regs);
    const std::vector<uint8_t> before = lab.bytes(sft, sft_entry_size);
    arm(lab, c.sub, c.answer);
    CpuRegs in = lab.caller();
    in.ax = static_cast<uint16_t>(0x1100 | c.sub);
    in.es = sft.seg;
    in.di = sft.off;
    in.cx = caller_cx;
    CpuRegs out = lab.int2f(in, req_word);
    check_outcome(out, c.out);
    check_sent(lab, c.sub, c.answer, c.payload);
    const std::vector<uint8_t> after = lab.bytes(sft, sft_entry_size);
    // Catches MS-DOS 7 and 8 callers getting their own attributes back as
    // the action taken: that kernel reads the CX of the saved registers.
    const bool user_gets_action = !c.out.cf && c.sub == sub_extopen && c.dos_kind == dos_kind_msdos7;
    EXPECT_EQ(lab.m.mem.r16(far_add(user_regs, user_regs_cx)), user_gets_action ? 3 : user_cx);
    EXPECT_EQ(lab.m.mem.r16(user_regs), 0x5555) << "nothing else of the saved registers";
    if (c.out.cf) {
        EXPECT_EQ(after, before) << "a failure leaves the SFT alone";
        EXPECT_EQ(out.cx, caller_cx);
        return;
    }
    auto w16 = [&](uint16_t off) { return lab.m.mem.r16(far_add(sft, off)); };
    auto w32 = [&](uint16_t off) { return lab.m.mem.r32(far_add(sft, off)); };
    EXPECT_EQ(w16(sft_handles), 0x7777) << "DOS keeps the handle count";
    EXPECT_EQ(w16(sft_open_mode), 0x4200 | c.granted) << "low byte from the server, high byte DOS's";
    EXPECT_EQ(lab.m.mem.r8(far_add(sft, sft_attr)), 0x20);
    EXPECT_EQ(w16(sft_dev_info), 0x8040 | RedirLab::local_f);
    EXPECT_EQ(w32(sft_dev_ptr), 0u);
    EXPECT_EQ(w16(sft_file_id), 0x0777);
    EXPECT_EQ(w16(sft_time), 0x6000);
    EXPECT_EQ(w16(sft_date), 0x5221);
    EXPECT_EQ(w32(sft_size), 0x00012345u);
    EXPECT_EQ(w32(sft_pos), 0u);
    EXPECT_EQ(w16(sft_local_info), 0xFFFF);
    EXPECT_EQ(w16(sft_local_info + 2), 0xFFFF);
    EXPECT_EQ(w16(sft_local_info + 4), 0x0000);
    EXPECT_EQ(lab.m.mem.r8(far_add(sft, sft_local_info + 6)), 0xFF);
    EXPECT_EQ(std::string(after.begin() + sft_name, after.begin() + sft_name + fcb_name_len), "REPORT  TXT");
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + sft_name + fcb_name_len, after.end()),
              std::vector<uint8_t>(before.begin() + sft_name + fcb_name_len, before.end()))
        << "nothing from 2Bh on";
    EXPECT_EQ(out.cx, c.sub == sub_extopen ? 3 : caller_cx);
}

} // namespace
