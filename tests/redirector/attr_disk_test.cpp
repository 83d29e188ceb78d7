// Disk information, set and get attributes: every row of their outcome
// table, the payloads, and the registers filled from a good reply.
#include <cstring>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/frame.h"

namespace {

// Expected registers after success, in the order BX, CX, DX, DI. DI is not compared for disk
// information, because the test passes the address of the CDS in ES:DI there.
struct Regs4 {
    uint16_t bx, cx, dx, di;
};

struct AttrCase {
    const char* what;
    uint8_t sub;
    const char* fn1;
    Answer answer;
    Outcome out;
    std::optional<Regs4> regs = std::nullopt; // BX CX DX DI after success
    // An empty vector is a value of its own and differs from nullopt: it states a payload of zero
    // bytes, while nullopt states none.
    std::optional<std::vector<uint8_t>> payload = std::nullopt;
    // The two bytes differ so that the setattr row can tell them apart: 0x21 leads its expected
    // payload, 0x01 appears nowhere in it.
    uint16_t stack_word = 0x0121;
};

// Three little-endian words, 0x1234, 0x0200 and 0x5678, which the good rows expect in BX, CX and
// DX in that order.
const std::vector<uint8_t> disk6 = {0x34, 0x12, 0x00, 0x02, 0x78, 0x56};
// Little-endian 0x6000, 0x5221, the size 0x00010000, then the attribute 0x21. The good row expects
// the size split as BX = 1 (high word) and DI = 0 (low word), with CX = 0x6000, DX = 0x5221 and
// the attribute in AX.
const std::vector<uint8_t> attr9 = {0x00, 0x60, 0x21, 0x52, 0x00, 0x00, 0x01, 0x00, 0x21}; // 65536 bytes

const AttrCase attr_cases[] = {
    // clang-format off
    {"disk: no reply", sub_diskinfo, "", silence(), err(2), std::nullopt, std::vector<uint8_t>{}},
    {"disk: 5-byte reply", sub_diskinfo, "", ok_reply({1, 2, 3, 4, 5}), err(2)},
    {"disk: 7-byte reply", sub_diskinfo, "", ok_reply({1, 2, 3, 4, 5, 6, 7}), err(2)},
    {"disk: good reply", sub_diskinfo, "", ok_reply(disk6), ok(0), Regs4{0x1234, 0x0200, 0x5678, 0x0D10}},
    {"disk: the status is AX, not an error", sub_diskinfo, "", status_reply(0xF840, disk6), ok(0xF840),
     Regs4{0x1234, 0x0200, 0x5678, 0x0D10}},
    {"setattr: one character", sub_setattr, "F", no_query(), err(2)},
    {"setattr: the low byte of the stack word is sent", sub_setattr, "F:\\A.TXT", ok_reply(), ok(),
     std::nullopt, cat({{0x21}, text("\\A.TXT")})},
    {"setattr: no reply", sub_setattr, "F:\\A", silence(), err(2)},
    {"setattr: reply with a payload", sub_setattr, "F:\\A", ok_reply({0}), err(2)},
    {"setattr: refused", sub_setattr, "F:\\A", status_reply(5), err(5)},
    {"getattr: one character", sub_getattr, "F", no_query(), err(2)},
    {"getattr: no reply", sub_getattr, "F:\\A", silence(), err(2), std::nullopt, text("\\A")},
    {"getattr: empty reply, status 2", sub_getattr, "F:\\A", status_reply(2), err(2)},
    {"getattr: 9 bytes, status 5", sub_getattr, "F:\\A", status_reply(5, attr9), err(5)},
    {"getattr: 8 bytes, status 0", sub_getattr, "F:\\A", ok_reply({1, 2, 3, 4, 5, 6, 7, 8}), err(0)},
    {"getattr: 65536 bytes", sub_getattr, "F:\\A", ok_reply(attr9), ok(0x21), Regs4{1, 0x6000, 0x5221, 0}},
    // clang-format on
};

class AttrDisk : public BuildRow<AttrCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, AttrDisk, Outcome, attr_cases, CaseWhat())
{
    const AttrCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.set_name(sda_fn1, c.fn1);
    // Eleven characters, the length of the FCB field, written before the request so that a change
    // found afterwards comes from the handler.
    const std::vector<uint8_t> fcb = text("UNTOUCHED!!");
    lab.m.mem.write(lab.sda_at(sda_fcb_name), fcb.data(), fcb.size());
    // Stale bytes behind whatever reply arrives: only the reply's own fields
    // reach the registers (AH stays 0 behind getattr's attribute byte).
    lab.fill(lab.block_at(offsetof(ResidentBlock, rx_frame)), sizeof(ResidentBlock::rx_frame), 0xEE);
    // The answer has to be in place before the interrupt is issued.
    arm(lab, c.sub, c.answer);
    CpuRegs in = lab.caller();
    in.ax = static_cast<uint16_t>(0x1100 | c.sub);
    // Four distinct patterns, so that swapped or half-written registers show up in the comparison
    // on the failure path.
    in.bx = 0xB1B2;
    in.cx = 0xC1C2;
    in.dx = 0xD1D2;
    in.di = 0x0D10;
    // The disk rows leave fn1 empty, so the drive can be learned from the CDS at ES:DI but not
    // from a name.
    if (c.sub == sub_diskinfo) {
        in.es = lab.cds(RedirLab::local_f).seg;
        in.di = lab.cds(RedirLab::local_f).off;
    }
    CpuRegs out = lab.int2f(in, c.stack_word);
    check_outcome(out, c.out);
    check_sent(lab, c.sub, c.answer, c.payload);
    if (c.regs) {
        EXPECT_EQ(out.bx, c.regs->bx);
        EXPECT_EQ(out.cx, c.regs->cx);
        EXPECT_EQ(out.dx, c.regs->dx);
        if (c.sub != sub_diskinfo) { EXPECT_EQ(out.di, c.regs->di); }
    } else {
        // This branch also takes successful rows without expected registers, such as setattr:
        // success alone must not change BX, CX or DX.
        EXPECT_EQ(out.bx, in.bx) << "registers untouched on failure";
        EXPECT_EQ(out.cx, in.cx);
        EXPECT_EQ(out.dx, in.dx);
    }
    if (c.sub == sub_diskinfo) {
        EXPECT_EQ(lab.bytes(lab.sda_at(sda_fcb_name), fcb.size()), fcb) << "no FCB name for disk information";
    }
}

} // namespace
