// The CPU runner on hand-made guest code: the facts the real program's run
// depends on. Each case names the fault it would catch.
#include <gtest/gtest.h>
#include <unicorn/x86.h>

#include <vector>

#include "lab/cpu_runner.h"

namespace {

constexpr uint16_t code_seg = 0x2000;
constexpr uint16_t stack_seg = 0x3000;

struct Rig {
    Machine m;
    CpuRunner cpu{m};

    void put(uint16_t off, std::vector<uint8_t> bytes)
    {
        m.mem.write(FarPtr{off, code_seg}, bytes.data(), bytes.size());
    }
    CpuRegs regs()
    {
        CpuRegs r;
        r.ss = stack_seg;
        r.sp = 0xFFF0;
        return r;
    }
};

// A guest INT goes through the guest's vector table into a native handler
// and back (fails if Unicorn's own interrupt handling were used, or the
// return frame were wrong).
TEST(CpuRunner, IntGoesThroughVectorTableToNative)
{
    Rig t;
    int calls = 0;
    FarPtr h = t.m.install_native(
        [&](Machine& m, CpuRegs& r) {
            ++calls;
            r.bx = static_cast<uint16_t>(r.ax + 1);
            m.iret(r);
        },
        "test int 21h");
    t.m.set_vector(0x21, h);
    // mov ax,1234h; int 21h; mov cx,bx; retf
    t.put(0, {0xB8, 0x34, 0x12, 0xCD, 0x21, 0x89, 0xD9, 0xCB});
    CpuRegs r = t.regs();
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.cx, 0x1235);
    EXPECT_EQ(r.sp, 0xFFF0);
}

// A vector that leads to guest code runs that code (chained handlers are
// real guest code), and the IF flag is cleared inside as INT does.
TEST(CpuRunner, IntIntoGuestHandlerClearsIf)
{
    Rig t;
    // handler at 0100h: pushf; pop dx; iret
    t.put(0x100, {0x9C, 0x5A, 0xCF});
    t.m.set_vector(0x2F, FarPtr{0x100, code_seg});
    // sti; int 2Fh; retf
    t.put(0, {0xFB, 0xCD, 0x2F, 0xCB});
    CpuRegs r = t.regs();
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(r.dx & 0x0200, 0);
    EXPECT_NE(r.flags & 0x0200, 0);
}

// Native code that calls back into guest code in the middle of a guest run
// (as the packet driver calls rx_upcall) leaves the 32-bit registers of the
// interrupted guest code alone when the callee keeps them.
TEST(CpuRunner, NestedGuestCallKeepsOuterRegisters)
{
    Rig t;
    // callee at 0200h: mov ax,7777h; retf
    t.put(0x200, {0xB8, 0x77, 0x77, 0xCB});
    FarPtr h = t.m.install_native(
        [&](Machine& m, CpuRegs& r) {
            CpuRegs inner;
            inner.ss = stack_seg;
            inner.sp = 0x8000;
            m.far_call(FarPtr{0x200, code_seg}, inner);
            r.dx = inner.ax;
            m.iret(r);
        },
        "calls back");
    t.m.set_vector(0x60, h);
    // mov eax,0ABCD0001h; int 60h; retf
    t.put(0, {0x66, 0xB8, 0x01, 0x00, 0xCD, 0xAB, 0xCD, 0x60, 0xCB});
    CpuRegs r = t.regs();
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(r.dx, 0x7777);
    EXPECT_EQ(t.cpu.reg32(UC_X86_REG_EAX) >> 16, 0xABCDu);
}

// A long guest loop polls the machine from block hooks, so the tick byte
// moves while guest code waits on it (fails if time only passed in native
// code). The loop: wait until the byte at 0000:046C changes.
TEST(CpuRunner, PollsAdvanceTheTickWhileGuestWaits)
{
    Rig t;
    t.m.on_poll = [](Machine& m) { m.advance_ticks(); };
    // xor ax,ax; mov es,ax; mov al,[es:46Ch]; l: cmp al,[es:46Ch]; je l; retf
    t.put(0, {0x31, 0xC0, 0x8E, 0xC0, 0x26, 0xA0, 0x6C, 0x04, 0x26, 0x3A, 0x06, 0x6C, 0x04, 0x74, 0xF9, 0xCB});
    CpuRegs r = t.regs();
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_GE(t.cpu.counters().polls, 1u);
    EXPECT_GE(t.m.ticks(), 1u);
}

// Instruction counting counts each executed instruction once, also when a
// poll interrupts the run after every block (fails if leaving emulation
// from a block hook skipped or repeated the block).
TEST(CpuRunner, CountsInstructionsAcrossPolls)
{
    Machine m;
    CpuRunner cpu(m, 1);
    int polls = 0;
    m.on_poll = [&](Machine&) { ++polls; };
    cpu.set_counting(true);
    // mov cx,10; l: loop l; retf  -> 1 + 10 + 1
    std::vector<uint8_t> code{0xB9, 0x0A, 0x00, 0xE2, 0xFE, 0xCB};
    m.mem.write(FarPtr{0, code_seg}, code.data(), code.size());
    CpuRegs r;
    r.ss = stack_seg;
    r.sp = 0xFFF0;
    m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(cpu.counters().instructions, 12u);
    EXPECT_EQ(r.cx, 0);
    EXPECT_GE(polls, 10);
}

// Leaving emulation for a poll neither skips nor repeats guest work, with
// every possible poll spacing (fails if a block ran twice or not at all
// around a stop).
TEST(CpuRunner, PollsNeitherSkipNorRepeatWork)
{
    for (uint32_t every : {1u, 2u, 3u, 5u, 7u, 32u}) {
        Machine m;
        CpuRunner cpu(m, every);
        m.on_poll = [](Machine&) {};
        // mov cx,100; l: calll f; loop l; retf; f: inc word [0500h]; push eax; pop eax; retl
        std::vector<uint8_t> code{0xB9, 0x64, 0x00, 0x66, 0xE8, 0x03, 0x00, 0x00, 0x00, 0xE2, 0xF8,
                                  0xCB, 0xFF, 0x06, 0x00, 0x05, 0x66, 0x50, 0x66, 0x58, 0x66, 0xC3};
        m.mem.write(FarPtr{0, code_seg}, code.data(), code.size());
        CpuRegs r;
        r.ss = stack_seg;
        r.sp = 0xFFF0;
        r.ds = code_seg;
        m.far_call(FarPtr{0, code_seg}, r);
        EXPECT_EQ(m.mem.r16(FarPtr{0x500, code_seg}), 100) << "poll every " << every;
        EXPECT_EQ(r.sp, 0xFFF0) << "poll every " << every;
    }
}

// A breakpoint calls its function once, before the instruction at its
// address runs, and the run then goes on from there (fails if the block ran
// twice, or not at all, around the stop).
TEST(CpuRunner, BreakpointRunsOnceBeforeTheInstruction)
{
    Rig t;
    // mov cx,3; l: calll f; loop l; retf; f: inc word [0500h]; retl
    t.put(0,
          {0xB9, 0x03, 0x00, 0x66, 0xE8, 0x03, 0x00, 0x00, 0x00, 0xE2, 0xF8, 0xCB, 0xFF, 0x06, 0x00, 0x05, 0x66, 0xC3});
    uint16_t seen = 0xFFFF;
    int calls = 0;
    t.cpu.break_at(Memory::linear(FarPtr{0x0C, code_seg}), [&] {
        ++calls;
        seen = t.m.mem.r16(FarPtr{0x500, code_seg});
    });
    CpuRegs r = t.regs();
    r.ds = code_seg;
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(t.m.mem.r16(FarPtr{0x500, code_seg}), 3);
}

// Instruction counting counts each executed instruction once.
TEST(CpuRunner, CountsInstructions)
{
    Rig t;
    t.cpu.set_counting(true);
    // mov cx,10; l: loop l; retf  -> 1 + 10 + 1
    t.put(0, {0xB9, 0x0A, 0x00, 0xE2, 0xFE, 0xCB});
    CpuRegs r = t.regs();
    t.m.far_call(FarPtr{0, code_seg}, r);
    EXPECT_EQ(t.cpu.counters().instructions, 12u);
}

// An access beyond the mapped memory is a LabFault, not a crash.
TEST(CpuRunner, InvalidAccessIsAFault)
{
    Rig t;
    // mov eax,[dword 0x200000] ; 67 66 A1 imm32
    t.put(0, {0x67, 0x66, 0xA1, 0x00, 0x00, 0x20, 0x00, 0xCB});
    CpuRegs r = t.regs();
    EXPECT_THROW(t.m.far_call(FarPtr{0, code_seg}, r), LabFault);
}

} // namespace
