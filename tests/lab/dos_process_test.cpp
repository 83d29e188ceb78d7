// Processes of the lab DOS: what create_process builds (environment, the
// largest block, PSP with the command tail, current PSP and DTA) and what
// AH=4Ch, AH=31h and INT 20h leave behind.
#include <gtest/gtest.h>

#include <string>

#include "dos_lab.h"
#include "state/dos_layout.h"

namespace {
// Creates processes straight through the lab DOS, ends them through real software interrupts, and
// compares the arena and the current PSP before and after. Ending a process does not return to the
// caller: the interrupt throws a ProcessEnd, which end_with catches and hands back as a value.
// Values belonging to the parent, such as its PSP, have to be read before create_process, which
// makes the new process current.
class DosProcess : public DosLab {
protected:
    std::string env_strings(uint16_t env)
    {
        std::string s;
        // Appends byte by byte so that the zeros inside the environment stay in the string; the
        // search for its end depends on them.
        for (uint16_t i = 0; i < 0x400; ++i) s += static_cast<char>(m.mem.r8(FarPtr{i, env}));
        return s;
    }
    ProcessEnd end_with(uint16_t ax, uint16_t dx = 0)
    {
        CpuRegs r;
        r.dx = dx;
        try {
            int21(ax, r);
        } catch (const ProcessEnd& e) {
            return e;
        }
        ADD_FAILURE() << "the process did not end";
        // Reached when the interrupt returned; the empty value lets the test run on after the
        // failure is recorded.
        return {};
    }
};
} // namespace

TEST_F(DosProcess, CreateProcessAsForACom)
{
    uint16_t shell = dos.current_psp();
    ProcessInfo p = dos.create_process("C:\\VARDEL.COM", " 02:5a:3c:81:e7:4d C-F");
    EXPECT_EQ(dos.current_psp(), p.psp);
    EXPECT_EQ(p.paras, dos.arena().blocks().back().paras) << "the program got the largest block";
    EXPECT_EQ(dos.arena().largest_free(), 0) << "nothing is left free after a .COM load";

    FarPtr psp{0, p.psp};
    // CDh 20h is the INT 20h instruction, so a jump to offset 0 of the PSP ends the program.
    EXPECT_EQ(m.mem.r8(psp), 0xCD);
    EXPECT_EQ(m.mem.r8(far_add(psp, 1)), 0x20);
    EXPECT_EQ(m.mem.r16(far_add(psp, psp_env_seg)), p.env);
    EXPECT_EQ(m.mem.r16(far_add(psp, psp_parent)), shell);
    // The first segment past the block: its start plus its length in paragraphs.
    EXPECT_EQ(m.mem.r16(far_add(psp, psp_mem_top)), p.psp + p.paras);
    // The count leaves out the closing carriage return. This tail has 22 characters, so the return
    // lies 23 bytes after the count byte.
    uint8_t n = m.mem.r8(far_add(psp, psp_cmd_tail));
    std::string tail(n, ' ');
    m.mem.read(far_add(psp, psp_cmd_tail + 1), tail.data(), n);
    EXPECT_EQ(tail, " 02:5a:3c:81:e7:4d C-F");
    EXPECT_EQ(m.mem.r8(far_add(psp, static_cast<uint16_t>(psp_cmd_tail + 1 + n))), '\r');
    EXPECT_EQ(dos.dta().seg, p.psp);
    // The default DTA overlaps the command tail, so a DOS call that fills the DTA overwrites the
    // arguments.
    EXPECT_EQ(dos.dta().off, psp_cmd_tail);

    // Environment: the strings, an empty one, a count word of 1, the path.
    std::string env = env_strings(p.env);
    EXPECT_EQ(env.find("COMSPEC=C:\\COMMAND.COM"), 0u);
    // The length 2 is needed: built from the bare literal, the string would stop at the first zero
    // and be empty.
    size_t end = env.find(std::string("\0\0", 2));
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(env[end + 2], 1);
    EXPECT_EQ(env[end + 3], 0);
    // The path follows the two zeros and the two-byte count, hence end + 4; it is 13 characters
    // long.
    EXPECT_EQ(env.substr(end + 4, 13), "C:\\VARDEL.COM");

    // Both blocks belong to the new PSP; the program block carries the name.
    auto owned = dos.arena().owned_by(p.psp);
    // In memory order the environment comes first and the program block second.
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned[1].name, "VARDEL");
}

TEST_F(DosProcess, LongTailIsCutAtTheCommandLineLimit)
{
    std::string tail(200, 'x');
    ProcessInfo p = dos.create_process("C:\\X.COM", tail);
    EXPECT_EQ(m.mem.r8(FarPtr{psp_cmd_tail, p.psp}), psp_tail_max);
    EXPECT_EQ(m.mem.r8(FarPtr{static_cast<uint16_t>(psp_cmd_tail + 1 + psp_tail_max), p.psp}), '\r');
}

TEST_F(DosProcess, ExitFreesEveryBlockOfTheProcess)
{
    uint16_t shell = dos.current_psp();
    auto before = dos.arena().largest_free();
    ProcessInfo p = dos.create_process("C:\\X.COM", "");
    CpuRegs r;
    // The program block has to shrink first: after the load no memory is free, and the allocation
    // below would fail.
    r.es = p.psp;
    r.bx = 0x100;
    int21(0x4A00, r);
    r.bx = 0x10;
    int21(0x4800, r); // a block of its own
    ProcessEnd e = end_with(0x4C07);
    EXPECT_EQ(e.code, 7);
    EXPECT_FALSE(e.resident);
    EXPECT_EQ(e.psp, p.psp);
    EXPECT_TRUE(dos.arena().owned_by(p.psp).empty());
    EXPECT_EQ(dos.current_psp(), shell);
    // Equal again only if the freed blocks have been joined back into a single one.
    EXPECT_EQ(dos.arena().largest_free(), before);
}

TEST_F(DosProcess, KeepShrinksThePspBlockAndKeepsTheRest)
{
    ProcessInfo p = dos.create_process("C:\\X.COM", "");
    CpuRegs r;
    r.es = p.psp;
    r.bx = 0x300;
    int21(0x4A00, r);
    r.bx = 0x10;
    uint16_t other = int21(0x4800, r).ax;
    // DX gives the size to keep in paragraphs, so the PSP block goes from 300h (768) down to 244.
    ProcessEnd e = end_with(0x3100, 244);
    EXPECT_TRUE(e.resident);
    EXPECT_EQ(e.kept_paras, 244);
    auto owned = dos.arena().owned_by(p.psp);
    ASSERT_EQ(owned.size(), 3u); // environment, PSP block, the other block
    EXPECT_EQ(owned[1].seg, p.psp);
    EXPECT_EQ(owned[1].paras, 244);
    // The second block keeps its place: keep-process resizes the PSP block and frees nothing else.
    EXPECT_EQ(owned[2].seg, other);
}

TEST_F(DosProcess, Int20EndsWithCodeZero)
{
    dos.create_process("C:\\X.COM", "");
    try {
        call(0x20, CpuRegs{});
        FAIL() << "INT 20h returned";
    } catch (const ProcessEnd& e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_FALSE(e.resident);
    }
}

TEST_F(DosProcess, GetPsp)
{
    ProcessInfo p = dos.create_process("C:\\X.COM", "");
    EXPECT_EQ(int21(0x6200).bx, p.psp);
}
