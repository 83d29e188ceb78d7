// The INT 2Fh entry's sorting: which calls are answered on the own multiplex
// id, which requests are served, and which are passed on -- with every
// register, the flags and the stack compared before and after, and what the
// previous handler found. Catches a filter that serves a foreign call, takes
// the drive from the wrong place, or disturbs a call it passes on.
#include <gtest/gtest.h>

#include <functional>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "redir_lab.h"
#include "redirector/subfn.h"
#include "wire/frame.h"

namespace {

enum class Kind { pass_on, served, answered };

struct FilterCase {
    const char* what;
    uint16_t ax;
    std::function<void(RedirLab&, CpuRegs&)> setup; // DOS structures, ES:DI, CX ...
    Kind kind;
    int req_drive = -1; // expected req_drive, -1: not checked
};

// Distinct values in every register, so a stray change shows.
CpuRegs loaded(RedirLab& lab, uint16_t ax)
{
    CpuRegs r = lab.caller();
    r.ax = ax;
    r.bx = 0xB1B2;
    r.cx = 0xC1C2;
    r.dx = 0xD1D2;
    r.si = 0x5152;
    r.di = 0x0D10;
    r.bp = 0xBEBF;
    r.ds = 0x1234;
    r.es = 0x2345;
    r.flags = 0x0ED7; // OF DF IF SF ZF AF PF CF set, TF clear
    return r;
}

void es_di(CpuRegs& r, FarPtr p)
{
    r.es = p.seg;
    r.di = p.off;
}

void by_name(RedirLab& lab, const char* name) { lab.set_name(sda_fn1, name); }

constexpr uint16_t stack_word = 0x5AA5;

const FilterCase filter_cases[] = {
    // clang-format off
    {"redirector install check AX=1100h", 0x1100, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"subfunction 02h has no handler", 0x1102, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"subfunction 2Fh is beyond the table", 0x112F, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"subfunction FFh", 0x11FF, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"subfunction 22h is not served", 0x1122, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"foreign multiplex id", 0x1201, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"AH=00h", 0x0001, [](RedirLab& l, CpuRegs&) { by_name(l, "F:\\X"); }, Kind::pass_on},
    {"make directory on unmapped G:", 0x1103, [](RedirLab& l, CpuRegs&) { by_name(l, "G:\\X"); }, Kind::pass_on, 6},
    {"name beginning with a backslash", 0x1103, [](RedirLab& l, CpuRegs&) { by_name(l, "\\X"); }, Kind::pass_on,
     0x1B},
    {"name beginning with '[', one past Z", 0x1113, [](RedirLab& l, CpuRegs&) { by_name(l, "[:\\X"); }, Kind::pass_on, 26},
    {"name beginning with '{', one past z", 0x1113, [](RedirLab& l, CpuRegs&) { by_name(l, "{:\\X"); }, Kind::pass_on, 0x3A},
    {"empty name", 0x1113, [](RedirLab& l, CpuRegs&) { by_name(l, ""); }, Kind::pass_on},
    {"commit on an SFT of G: (46h)", 0x1107,
     [](RedirLab& l, CpuRegs& r) {
         FarPtr s = l.open_sft(1, 2);
         l.m.mem.w16(far_add(s, sft_dev_info), 0x8046);
         es_di(r, s);
     },
     Kind::pass_on, 6},
    {"commit on an SFT whose low byte is 45h (F:)", 0x1107,
     [](RedirLab& l, CpuRegs& r) {
         FarPtr s = l.open_sft(1, 2);
         l.m.mem.w16(far_add(s, sft_dev_info), 0x0045);
         by_name(l, "Q:\\NOT\\THIS.ONE"); // names do not decide file requests
         es_di(r, s);
     },
     Kind::served, 5},
    {"subfunction 2Dh on an SFT of F:", 0x112D, [](RedirLab& l, CpuRegs& r) { es_di(r, l.open_sft(1, 0)); },
     Kind::served, 5},
    {"old-style unlock on an SFT of F:", 0x110B, [](RedirLab& l, CpuRegs& r) { es_di(r, l.open_sft(1, 0)); },
     Kind::served, 5},
    {"disk information with the CDS of G:", 0x110C, [](RedirLab& l, CpuRegs& r) { es_di(r, l.cds(6)); },
     Kind::pass_on, 6},
    {"find first with the CDS of G: and a name on F:", 0x111B,
     [](RedirLab& l, CpuRegs& r) {
         by_name(l, "F:\\*.*");
         es_di(r, l.cds(6));
     },
     Kind::pass_on, 6},
    {"find next whose search block says 86h", 0x111C,
     [](RedirLab& l, CpuRegs&) { l.m.mem.w8(l.sda_at(sda_sdb), 0x86); }, Kind::pass_on, 6},
    {"own id, AL=01h without the identification word", RedirLab::mux << 8 | 0x01,
     [](RedirLab&, CpuRegs& r) { r.cx = mux_ident_2; }, Kind::pass_on},
    {"own id, AL=02h", RedirLab::mux << 8 | 0x02, [](RedirLab&, CpuRegs&) {}, Kind::pass_on},
    {"own id, AL=FFh", RedirLab::mux << 8 | 0xFF, [](RedirLab&, CpuRegs& r) { r.cx = mux_ident_1; }, Kind::pass_on},
    {"own id, AL=00h", RedirLab::mux << 8 | 0x00, [](RedirLab&, CpuRegs&) {}, Kind::answered},
    {"own id, AL=01h with the identification word", RedirLab::mux << 8 | 0x01,
     [](RedirLab&, CpuRegs& r) { r.cx = mux_ident_1; }, Kind::answered},
    // clang-format on
};

class Filter : public BuildRow<FilterCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Filter, SortsTheCall, filter_cases, CaseWhat())
{
    const FilterCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.m.mem.w8(lab.sda_at(sda_sdb), 0x00); // find next: drive A: unless the case says otherwise
    CpuRegs in = loaded(lab, c.ax);
    c.setup(lab, in);
    lab.b().req_drive = 0xEE;
    CpuRegs out = lab.int2f(in, stack_word);

    EXPECT_EQ(+lab.b().stack_param_word, c.kind == Kind::answered && (c.ax & 0xFF) == 1 ? lab.block : stack_word)
        << "stored before any test";
    if (c.req_drive >= 0) { EXPECT_EQ(lab.b().req_drive, c.req_drive); }
    EXPECT_EQ(out.ss, in.ss);
    EXPECT_EQ(out.sp, in.sp);
    EXPECT_EQ(out.si, in.si);
    EXPECT_EQ(out.bp, in.bp);
    EXPECT_EQ(out.ds, in.ds);
    EXPECT_EQ(out.es, in.es);

    switch (c.kind) {
    case Kind::pass_on: {
        ASSERT_EQ(lab.chained.size(), 1u);
        const Chained& ch = lab.chained[0];
        // The previous handler runs as if the caller had called it.
        for (auto [got, want] : {std::pair{ch.regs.ax, in.ax},
                                 {ch.regs.bx, in.bx},
                                 {ch.regs.cx, in.cx},
                                 // clang-format off
                                 {ch.regs.dx, in.dx}, {ch.regs.si, in.si}, {ch.regs.di, in.di},
                                 {ch.regs.bp, in.bp}, {ch.regs.ds, in.ds}, {ch.regs.es, in.es},
                                 {ch.regs.ss, in.ss}})
            // clang-format on
            EXPECT_EQ(got, want);
        EXPECT_EQ(ch.regs.sp, static_cast<uint16_t>(in.sp - 2 - 6)) << "the caller's frame on top";
        EXPECT_EQ(ch.regs.flags, in.flags & ~(flag_if | flag_tf));
        EXPECT_EQ(ch.top[1], Machine::rom_seg) << "the caller's return CS";
        EXPECT_EQ(ch.top[2], in.flags) << "the caller's FLAGS in the frame";
        EXPECT_EQ(ch.top[3], stack_word);
        for (auto [got, want] : {std::pair{out.ax, in.ax},
                                 {out.bx, in.bx},
                                 {out.cx, in.cx},
                                 {out.dx, in.dx},
                                 {out.di, in.di},
                                 {out.flags, in.flags}})
            EXPECT_EQ(got, want);
        EXPECT_EQ(lab.sent(), 0u);
        break;
    }
    case Kind::served:
        EXPECT_TRUE(lab.chained.empty());
        EXPECT_EQ(out.bx, in.bx);
        EXPECT_EQ(out.cx, in.cx);
        EXPECT_EQ(out.dx, in.dx);
        EXPECT_EQ(out.di, in.di);
        // The fixed answers: 07h AX=0 CF clear, 2Dh AX=2 CF clear, 0Bh AX=2 CF set.
        if ((c.ax & 0xFF) == sub_commit) {
            EXPECT_EQ(out.ax, 0);
            EXPECT_EQ(out.flags, in.flags & ~flag_cf);
        } else if ((c.ax & 0xFF) == sub_ext_attr) {
            EXPECT_EQ(out.ax, 2);
            EXPECT_EQ(out.flags, in.flags & ~flag_cf);
        } else {
            EXPECT_EQ(out.ax, 2);
            EXPECT_EQ(out.flags, in.flags | flag_cf);
        }
        EXPECT_EQ(lab.sent(), 0u) << "fixed answers send nothing";
        break;
    case Kind::answered:
        EXPECT_TRUE(lab.chained.empty());
        EXPECT_EQ(out.flags, in.flags) << "every flag unchanged";
        EXPECT_EQ(out.dx, in.dx);
        EXPECT_EQ(out.di, in.di);
        if ((c.ax & 0xFF) == 0) {
            EXPECT_EQ(out.ax, RedirLab::mux << 8 | 0xFF);
            EXPECT_EQ(out.bx, mux_ident_1);
            EXPECT_EQ(out.cx, mux_ident_2);
        } else {
            EXPECT_EQ(out.ax, 0);
            EXPECT_EQ(out.bx, lab.block);
            EXPECT_EQ(out.cx, unload_record_offset);
        }
        break;
    }
}

// Served requests found by name, CDS and search block, answered by the
// server: the filter routes each to F: (the query's drive byte is the
// server's drive) and never to the previous handler.
struct RoutedCase {
    const char* what;
    uint8_t sub;
    std::function<void(RedirLab&, CpuRegs&)> setup;
    uint8_t func;
    uint16_t ax = 5; // the reply is status 5 with an empty payload
};

const RoutedCase routed_cases[] = {
    // clang-format off
    {"get attributes, lower-case drive letter", sub_getattr, [](RedirLab& l, CpuRegs&) { by_name(l, "f:\\X"); },
     fn_getattr},
    {"disk information with the CDS of F:", sub_diskinfo, [](RedirLab& l, CpuRegs& r) { es_di(r, l.cds(5)); },
     fn_diskinfo, 2 /* not 6 bytes */},
    {"find first with the CDS of F:", sub_findfirst,
     [](RedirLab& l, CpuRegs& r) {
         by_name(l, "F:\\*.*");
         es_di(r, l.cds(5));
     },
     fn_findfirst},
    {"find next whose search block says 85h", sub_findnext,
     [](RedirLab& l, CpuRegs& r) {
         l.m.mem.w8(l.sda_at(sda_sdb), 0x85);
         es_di(r, l.buffer());
     },
     fn_findnext},
    {"read on an SFT of F:", sub_read,
     [](RedirLab& l, CpuRegs& r) {
         es_di(r, l.open_sft(7, 0));
         r.cx = 1;
     },
     fn_read},
    // clang-format on
};

class Routed : public BuildRow<RoutedCase> {
public:
    using BuildRow::BuildRow;
};

TABLE_TEST(Table, Routed, ReachesTheServerForF, routed_cases, CaseWhat())
{
    const RoutedCase& c = row();
    SCOPED_TRACE(c.what);
    RedirLab lab(build());
    lab.server.expect(c.func).reply(Reply::status(5));
    CpuRegs in = lab.caller();
    in.ax = static_cast<uint16_t>(0x1100 | c.sub);
    c.setup(lab, in);
    CpuRegs out = lab.int2f(in, stack_word);
    EXPECT_TRUE(lab.chained.empty());
    ASSERT_EQ(lab.sent(), 1u);
    EXPECT_EQ(lab.server.queries()[0].drive(), RedirLab::server_c);
    EXPECT_EQ(lab.b().req_drive, RedirLab::local_f);
    EXPECT_TRUE(out.cf());
    EXPECT_EQ(out.ax, c.ax);
    EXPECT_TRUE(lab.server.problems().empty());
}

// The private stack: a served request runs on it (the packet driver call's
// pushes land just below offset 3498), and the caller's SS:SP are kept while
// it does; a call passed on leaves it alone.
BUILD_TEST(Entry, ServesOnThePrivateStack)
{
    RedirLab lab(build());
    lab.fill(lab.block_at(private_stack_top - 2), 2, 0xCC);
    lab.server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3, 0}));
    CpuRegs in = lab.caller();
    in.ax = 0x110C;
    in.es = lab.cds(5).seg;
    in.di = lab.cds(5).off;
    lab.int2f(in);
    EXPECT_NE(lab.bytes(lab.block_at(private_stack_top - 2), 2), (std::vector<uint8_t>{0xCC, 0xCC}));
    EXPECT_EQ(+lab.b().saved_caller_ss, in.ss);
    EXPECT_EQ(+lab.b().saved_caller_sp, in.sp - 6 - 20) << "the register record below the interrupt frame";

    lab.fill(lab.block_at(private_stack_top - 16), 16, 0xCC);
    in.ax = 0x1102;
    lab.int2f(in);
    EXPECT_EQ(lab.bytes(lab.block_at(private_stack_top - 16), 16), std::vector<uint8_t>(16, 0xCC));
}

// The record the entry copies into caller_regs is the caller's, word for
// word, and what the handler leaves there is what the caller gets.
BUILD_TEST(Entry, CallerRegsInAndOut)
{
    RedirLab lab(build());
    lab.server.expect(fn_getattr).reply(Reply::ok(cat({le16v(0x1111), le16v(0x2222), le32v(0x00010005), {0x21}})));
    lab.set_name(sda_fn1, "F:\\A");
    CpuRegs in = loaded(lab, 0x110F);
    CpuRegs out = lab.int2f(in);
    const CallerRegs cr = lab.b().caller_regs;
    EXPECT_EQ(cr.es, in.es);
    EXPECT_EQ(cr.ds, in.ds);
    EXPECT_EQ(cr.si, in.si);
    EXPECT_EQ(cr.bp, in.bp);
    EXPECT_EQ(cr.sp, static_cast<uint16_t>(in.sp - 6)) << "SP as saved at entry";
    EXPECT_EQ(cr.cs, Machine::rom_seg);
    EXPECT_EQ(out.ax, 0x21);
    EXPECT_EQ(out.cx, 0x1111);
    EXPECT_EQ(out.dx, 0x2222);
    EXPECT_EQ(out.di, 5);
    EXPECT_EQ(out.bx, 1);
    EXPECT_EQ(out.flags, in.flags & ~flag_cf);
    EXPECT_EQ(out.sp, in.sp);
}

} // namespace
