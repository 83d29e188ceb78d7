// VARDEL.COM itself on the lab PC's CPU: its start-up, its layout contracts
// and an installation that leaves the real entry points serving requests.
#include <gtest/gtest.h>

#include "tests/builds.h"

#include "lab/com_loader.h"
#include "lab/lab_pc.h"
#include "state/multiplex.h"
#include "wire/frame.h"

#include <unicorn/x86.h>
#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {

struct ComRig {
    LabPc pc;
    CpuRunner cpu{pc.machine};
    std::vector<uint8_t> image = com_read_file(com_build_file("VARDEL.COM"));
    std::map<std::string, uint32_t> sym = com_read_symbols(com_build_file("VARDEL.SYM"));

    ComOutcome run(const std::string& args) { return com_run_program(pc.dos, cpu, image, args); }
    uint16_t code(const std::string& name) { return static_cast<uint16_t>(sym.at(name)); }
    std::vector<uint8_t> image_at(uint16_t code_off, size_t n)
    {
        return std::vector<uint8_t>(image.begin() + (code_off - psp_size), image.begin() + (code_off - psp_size) + n);
    }
};

// The program file carries both signatures at their fixed offsets and a
// zero segment constant behind each (fails on any layout slip in the
// assembler entries).
COM_TEST(ComImage, EntryLayoutContracts)
{
    ComRig t;
    uint16_t e = t.code("redir_entry"), u = t.code("rx_upcall");
    auto sig = t.image_at(static_cast<uint16_t>(e + entry_signature_offset), 4);
    EXPECT_EQ(std::vector<uint8_t>(entry_signature, entry_signature + 4), sig);
    EXPECT_EQ(t.code("entry_segment_const"), e + entry_segment_const_offset);
    EXPECT_EQ(t.image_at(static_cast<uint16_t>(e + entry_segment_const_offset), 2), (std::vector<uint8_t>{0, 0}));
    auto usig = t.image_at(static_cast<uint16_t>(u + upcall_signature_offset), 4);
    EXPECT_EQ(std::vector<uint8_t>(upcall_signature, upcall_signature + 4), usig);
    EXPECT_EQ(t.image_at(u, 3), (std::vector<uint8_t>{0xE9, 0x04, 0x00}));
    EXPECT_EQ(t.code("upcall_segment_const"), u + upcall_segment_const_offset);
    // Both entry points and the program's first jump lie before resident_end.
    EXPECT_LT(e, t.code("resident_end"));
    EXPECT_LT(u, t.code("resident_end"));
    EXPECT_EQ(t.image[0], 0xE9);
}

// The data area (named fields, other variables, start-up stack) fits the
// block, and the named fields start at offset 0 with their initial data.
COM_TEST(ComImage, DataAreaWithinBlock)
{
    ComRig t;
    EXPECT_EQ(t.sym.at("vardel_block"), 0u);
    EXPECT_LE(t.sym.at("data_area_end"), resident_block_size);
    uint32_t data = t.sym.at("data_lma") - psp_size;
    ASSERT_GE(t.image.size(), data + resident_vars_size);
    for (uint8_t i = 0; i < subfn_count; ++i) EXPECT_EQ(t.image[data + i], subfn_table_init[i]) << int(i);
    EXPECT_EQ(t.image[data + offsetof(ResidentBlock, cds_state)], 0xFF);
    EXPECT_EQ(t.image[data + offsetof(ResidentBlock, cds_state) + 1], 0xFF);
}

// Without arguments the program prints its usage text and ends with code 1
// (fails if the start-up, the argument split, the printing of texts from
// the code area or the exit went wrong).
COM_TEST(ComRun, NoArgumentsPrintsUsage)
{
    ComRig t;
    ComOutcome o = t.run("");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_FALSE(o.resident);
    EXPECT_NE(t.pc.dos.console().find("Usage: vardel SRVMAC rdrv-ldrv"), std::string::npos) << t.pc.dos.console();
}

} // namespace

namespace {

// A full installation of the real binary: it stays resident with the
// paragraphs of its PSP and resident code, hooks INT 2Fh with redir_entry
// and binds both handlers to the block (fails on any fault of start-up,
// relocation, binding, packet driver calls or keep-process).
COM_TEST(ComRun, InstallsAndStaysResident)
{
    ComRig t;
    ComOutcome o;
    try {
        o = t.run("02:5a:3c:81:e7:4d C-F");
    } catch (const LabFault& f) {
        FAIL() << f.what() << "\nconsole:\n" << t.pc.dos.console();
    }
    EXPECT_EQ(o.exit_code, 0) << t.pc.dos.console();
    ASSERT_TRUE(o.resident) << t.pc.dos.console();
    uint16_t code_bytes = static_cast<uint16_t>(t.sym.at("resident_end") - psp_size);
    EXPECT_EQ(o.kept_paras, (code_bytes + psp_size + 15) / 16);
    FarPtr v = t.pc.machine.vector(0x2F);
    EXPECT_EQ(v.seg, o.psp);
    EXPECT_EQ(v.off, t.code("redir_entry"));
    uint16_t block = t.pc.machine.mem.r16(FarPtr{t.code("entry_segment_const"), o.psp});
    EXPECT_EQ(block, o.data_seg);
    EXPECT_EQ(t.pc.machine.mem.r16(FarPtr{t.code("upcall_segment_const"), o.psp}), block);
}

// The start-up's CPU check, run against each CPU's FLAGS behaviour: the lab's
// CPU is a later one, so a model patches the word every PUSHF stores as that
// CPU would have stored it (an 8086, 8088 or 80186 with bits 12-15 always
// set, a 286 in real mode with them always clear, a 386 as it is) and notes
// any instruction that CPU does not have. On the older two the program must
// say so and end with code 1 before anything of its own runs further: no
// instruction beyond the CPU's set, nothing installed, INT 2Fh untouched
// (fails on a start-up whose first 32-bit instruction comes before the
// check, or a check that takes the 386 for older). On the 386 it installs.
struct CpuModel {
    const char* name;
    uint16_t flags_set, flags_clear; // what PUSHF shows of bits 12-15
    bool has_186, has_386;           // instructions beyond the 8086's
};

// The byte at a linear address.
uint8_t byte_at(Memory& mem, uint32_t a)
{
    return mem.r8(FarPtr{static_cast<uint16_t>(a & 15), static_cast<uint16_t>(a >> 4)});
}

// The instruction at linear address a, prefixes skipped: one the model's
// CPU does not have (0Fh opcodes beyond the 286's, 186 opcodes, the 386's
// FS, GS, operand- and address-size prefixes).
bool beyond(const CpuModel& cpu, Memory& mem, uint32_t a)
{
    auto byte = [&](uint32_t i) { return byte_at(mem, a + i); };
    uint32_t i = 0;
    for (uint8_t p = byte(i); p == 0x26 || p == 0x2E || p == 0x36 || p == 0x3E || p == 0xF0 || p == 0xF2 || p == 0xF3;
         p = byte(++i)) {}
    uint8_t op = byte(i);
    bool op386 = op == 0x64 || op == 0x65 || op == 0x66 || op == 0x67 || (op == 0x0F && byte(i + 1) > 0x06);
    bool op186 = (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 || op == 0xC9 || op == 0x0F;
    return (op386 && !cpu.has_386) || (op186 && !cpu.has_186);
}

const CpuModel cpu_models[] = {
    // clang-format off
    {"8086",  0xF000, 0x0000, false, false},
    {"286",   0x0000, 0xF000, true,  false},
    {"386",   0x0000, 0x0000, true,  true},
    // clang-format on
};

class ComCpu : public BuildRow<CpuModel> {
public:
    using BuildRow::BuildRow;
};

COM_TABLE_TEST(Models, ComCpu, CheckedBeforeAny32BitInstruction, cpu_models,
               [](const CpuModel& m, size_t) { return std::string("i") + m.name; })
{
    const CpuModel& cpu = row();
    ComRig t;
    Memory& mem = t.pc.machine.mem;
    const FarPtr int2f = t.pc.machine.vector(0x2F);
    bool after_pushf = false, ended = false;
    std::string beyond_set;
    t.cpu.on_each_instruction([&](uint32_t a) {
        if (after_pushf) {
            FarPtr top{static_cast<uint16_t>(t.cpu.reg32(UC_X86_REG_SP)),
                       static_cast<uint16_t>(t.cpu.reg32(UC_X86_REG_SS))};
            mem.w16(top, static_cast<uint16_t>((mem.r16(top) | cpu.flags_set) & ~cpu.flags_clear));
        }
        after_pushf = byte_at(mem, a) == 0x9C;
        if (!ended && beyond_set.empty() && beyond(cpu, mem, a)) {
            char where[16];
            std::snprintf(where, sizeof where, "%05X", a);
            beyond_set = where;
        }
        // INT 21h AH=4Ch or 31h: what follows is DOS's, not the program's.
        uint8_t ah = static_cast<uint8_t>(t.cpu.reg32(UC_X86_REG_AX) >> 8);
        if (byte_at(mem, a) == 0xCD && byte_at(mem, a + 1) == 0x21 && (ah == 0x4C || ah == 0x31)) ended = true;
    });
    ComOutcome o = t.run("02:5a:3c:81:e7:4d C-F /q");
    t.cpu.on_each_instruction(nullptr);
    const std::string& console = t.pc.dos.console();
    if (cpu.has_386) {
        EXPECT_TRUE(o.resident) << console;
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_EQ(console.find("386"), std::string::npos) << console;
        return;
    }
    EXPECT_EQ(beyond_set, "") << "an instruction the " << cpu.name << " lacks ran at " << beyond_set;
    EXPECT_FALSE(o.resident);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(console, "Vardel needs a 386 or later\r\n");
    EXPECT_EQ(t.pc.machine.vector(0x2F).seg, int2f.seg);
    EXPECT_EQ(t.pc.machine.vector(0x2F).off, int2f.off);
}

} // namespace

namespace {

// A request served by the real entry on the private stack leaves the
// interrupted program's 32-bit registers and FS/GS as they were (fails if
// the compiled handlers' use of EAX..EDI, FS or GS leaked out), and answers
// through the caller's registers.
COM_TEST(ComRun, ServedRequestKeepsThe32BitRegisters)
{
    ComRig t;
    ComOutcome o = t.run("02:5a:3c:81:e7:4d C-F");
    ASSERT_TRUE(o.resident) << t.pc.dos.console();
    t.pc.server.expect(fn_diskinfo).reply(Reply::ok({2, 0, 0, 2, 9, 0}));

    const int regs[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                        UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};
    for (int i = 0; i < 8; ++i) t.cpu.set_reg32(regs[i], 0x1111u * static_cast<uint32_t>(i + 1) << 16);
    t.cpu.set_reg32(UC_X86_REG_FS, 0x1234);
    t.cpu.set_reg32(UC_X86_REG_GS, 0x4321);
    CpuRegs r;
    r.ax = 0x110C;
    FarPtr cds = t.pc.dos.cds(5);
    r.es = cds.seg;
    r.di = cds.off;
    r.ss = 0x8000;
    r.sp = 0x1000;
    r.ds = 0x8000;
    t.pc.machine.interrupt(0x2F, r);
    EXPECT_FALSE(r.cf());
    EXPECT_EQ(r.sp, 0x1000);
    EXPECT_TRUE(t.pc.server.problems().empty());
    EXPECT_EQ(t.pc.server.queries().size(), 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.cpu.reg32(regs[i]) >> 16, 0x1111u * static_cast<uint32_t>(i + 1)) << i;
    EXPECT_EQ(t.cpu.reg32(UC_X86_REG_FS), 0x1234u);
    EXPECT_EQ(t.cpu.reg32(UC_X86_REG_GS), 0x4321u);
}

} // namespace

namespace {

// INT 2Fh issued at interrupt time while a request is being served on the
// private stack (as a TSR's timer handler might): the real entry sorts it on
// the interrupting caller's stack and answers or passes it on without
// touching the private stack, and the request in progress completes (fails
// if the sorting used the private stack or other state of the request).
COM_TEST(ComRun, InterruptTimeInt2fDuringARequest)
{
    ComRig t;
    ComOutcome o = t.run("02:5a:3c:81:e7:4d C-F");
    ASSERT_TRUE(o.resident) << t.pc.dos.console();
    uint16_t block = o.data_seg;
    uint8_t mux = t.pc.machine.mem.r8(FarPtr{static_cast<uint16_t>(offsetof(ResidentBlock, mux_id)), block});
    t.pc.server.expect(fn_diskinfo).reply(Reply::ok({2, 0, 0, 2, 9, 0}));

    bool fired = false;
    CpuRegs check_answer, redir_answer;
    t.pc.on_poll = [&](LabPc& pc) {
        if (fired || t.cpu.reg32(UC_X86_REG_SS) != block) return;
        fired = true;
        CpuRegs a;
        a.ax = static_cast<uint16_t>(mux << 8);
        a.ss = 0x8800;
        a.sp = 0x0800;
        pc.machine.interrupt(0x2F, a);
        check_answer = a;
        CpuRegs b;
        b.ax = 0x1100;
        b.ss = 0x8800;
        b.sp = 0x0800;
        pc.machine.interrupt(0x2F, b);
        redir_answer = b;
    };
    CpuRegs r;
    r.ax = 0x110C;
    FarPtr cds = t.pc.dos.cds(5);
    r.es = cds.seg;
    r.di = cds.off;
    r.ss = 0x8000;
    r.sp = 0x1000;
    t.pc.machine.interrupt(0x2F, r);
    ASSERT_TRUE(fired);
    EXPECT_EQ(check_answer.al(), 0xFF);
    EXPECT_EQ(check_answer.bx, mux_ident_1);
    EXPECT_EQ(check_answer.cx, mux_ident_2);
    EXPECT_EQ(check_answer.sp, 0x0800);
    EXPECT_EQ(redir_answer.ax, 0x1100) << "passed on: the lab DOS answers AL = 00h, installation allowed";
    EXPECT_EQ(redir_answer.sp, 0x0800);
    EXPECT_FALSE(r.cf());
    EXPECT_EQ(r.sp, 0x1000);
    EXPECT_EQ(t.pc.server.queries().size(), 1u);
}

} // namespace

namespace {

// The real rx_upcall, called as a packet driver calls it, over a table of
// rx_state values and lengths: what it offers, what rx_state becomes, and
// that DS, BX and the flags come back as they were (fails on any slip in
// the hand-written receiver).
struct UpcallCase {
    int16_t state_before;
    uint16_t ax, cx;
    bool offered; // ES:DI = the block's rx_frame (first call only)
    int16_t state_after;
};

COM_TEST(ComRun, RxUpcallTable)
{
    const UpcallCase cases[] = {
        // clang-format off
        {0, 0, 60, true, -60},          // empty buffer, a short frame: offered
        {0, 0, 1090, true, -1090},      // the longest frame that fits
        {0, 0, 1091, false, 0},         // too long: refused, state unchanged
        {-100, 0, 200, true, -200},     // a copy that never completed is overwritten
        {60, 0, 100, false, 60},        // a complete frame not yet released: refused
        {-200, 1, 0, false, 200},       // second call: -n becomes +n
        {0, 1, 0, false, 0},            // second call after a restart: 0 stays 0
        // clang-format on
    };
    ComRig t;
    ComOutcome o = t.run("02:5a:3c:81:e7:4d C-F");
    ASSERT_TRUE(o.resident) << t.pc.dos.console();
    FarPtr state{static_cast<uint16_t>(offsetof(ResidentBlock, rx_state)), o.data_seg};
    FarPtr upcall{t.code("rx_upcall"), o.psp};
    for (const UpcallCase& c : cases) {
        t.pc.machine.mem.w16(state, static_cast<uint16_t>(c.state_before));
        CpuRegs r;
        r.ax = c.ax;
        r.cx = c.cx;
        r.bx = 0x4242;
        r.ds = 0x1357;
        r.es = 0xEEEE;
        r.di = 0xDDDD;
        r.ss = 0x8800;
        r.sp = 0x0800;
        r.flags = 0x0003; // CF and the reserved bit; IF off as inside a driver
        t.pc.machine.far_call(upcall, r);
        SCOPED_TRACE("state " + std::to_string(c.state_before) + ", AX " + std::to_string(c.ax) + ", CX " +
                     std::to_string(c.cx));
        EXPECT_EQ(static_cast<int16_t>(t.pc.machine.mem.r16(state)), c.state_after);
        if (c.ax == 0) {
            EXPECT_EQ(r.es, c.offered ? o.data_seg : 0);
            EXPECT_EQ(r.di, c.offered ? offsetof(ResidentBlock, rx_frame) : 0);
        }
        EXPECT_EQ(r.ds, 0x1357);
        EXPECT_EQ(r.bx, 0x4242);
        EXPECT_EQ(r.flags & 0x0FD5, 0x0001);
        EXPECT_EQ(r.sp, 0x0800);
    }
}

} // namespace
