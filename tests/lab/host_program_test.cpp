// The native program loader and the platform it provides: the start-up's
// argument split, the program's memory and code image, the data area's
// initial state, printing, relocation, and the two ways a program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lab/dos_kernel.h"
#include "lab/machine.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"

namespace {

// What the test programs saw.
std::vector<std::string> seen_args;
// Runs small test programs through the native loader and checks what they saw, what they left in
// memory and how they ended. The programs are plain main functions, so they report through the
// globals here, and look_around reaches the lab through kernel, which SetUp points at the current
// test's DOS before a program runs. Other tests hold a HostProcess instead, which loads the
// program without a main routine so that the plat_ calls can be made directly from the test.
std::vector<McbInfo> seen_blocks;
uint16_t seen_psp = 0;
DosKernel* kernel = nullptr;

// Copies the argument strings so they can be compared after the program has ended, and returns 3
// as a recognisable exit code.
int record_args(int argc, char** argv)
{
    seen_args.assign(argv, argv + argc);
    EXPECT_EQ(argv[argc], nullptr);
    return 3;
}

// Records the arena while the program is still running, because its blocks are gone once it exits.
int look_around(int, char**)
{
    seen_blocks = kernel->arena().blocks();
    Regs r{};
    r.ax = 0x6200;
    plat_int21(r);
    seen_psp = r.bx;
    return 0;
}

int print_texts(int, char**)
{
    // One text in static storage and one on the stack: both need an address that DOS can read,
    // which plat_text_far supplies. The dollar ends the text, not the zero.
    static const char fixed[] = "fixed text\r\n$";
    char local[8] = {'l', 'o', 'c', 'a', 'l', '$'};
    for (const char* t : {fixed, static_cast<const char*>(local)}) {
        FarPtr p = plat_text_far(t);
        Regs r{};
        r.ax = 0x0900;
        r.ds = p.seg;
        r.dx = p.off;
        plat_int21(r);
    }
    return 0;
}

// No return statement: plat_keep does not come back.
int go_resident(int, char**) { plat_keep(244); }

int exit_early(int, char**) { plat_exit(9); }

class Loader : public ::testing::Test {
protected:
    Machine m;
    DosKernel dos{m};
    void SetUp() override
    {
        // Set anew for the test, as the DosKernel of the previous one has been destroyed.
        kernel = &dos;
        seen_args.clear();
    }
};

} // namespace

TEST(HostArgs, SplitAsTheStartUpDoes)
{
    struct Case {
        const char* tail;
        std::vector<std::string> words;
    };
    // No words give an empty list, while a pair of quotes with nothing inside gives one empty
    // word. Blanks and tabs separate words, a closing carriage return is dropped, and quotes keep
    // a blank inside a word.
    const Case cases[] = {
        // clang-format off
        {"", {}},
        {"   ", {}},
        {" 02:5a:3c:81:e7:4d C-F", {"02:5a:3c:81:e7:4d", "C-F"}},
        {"\t/u\t", {"/u"}},
        {" a  b\tc\r", {"a", "b", "c"}},
        {" \"two words\" x", {"two words", "x"}},
        {" \"\"", {""}},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(host_split_args(c.tail), c.words) << "[" << c.tail << "]";
}

TEST_F(Loader, MainGetsItsArgumentsAndItsExitCodeComesBack)
{
    HostOutcome out = host_run_program(dos, "02:5a:3c:81:e7:4d C-F /q", record_args);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_FALSE(out.resident);
    // The program's path comes first, as argv[0], ahead of the words of the tail.
    EXPECT_EQ(seen_args, (std::vector<std::string>{"C:\\VARDEL.COM", "02:5a:3c:81:e7:4d", "C-F", "/q"}));
}

TEST_F(Loader, ProgramRunsInItsShrunkBlockAndExitFreesIt)
{
    auto before = dos.arena().blocks();
    HostOutcome out = host_run_program(dos, "", look_around);
    EXPECT_EQ(seen_psp, out.psp);
    auto psp_block =
        std::find_if(seen_blocks.begin(), seen_blocks.end(), [&](const McbInfo& b) { return b.seg == out.psp; });
    ASSERT_NE(psp_block, seen_blocks.end());
    EXPECT_EQ(psp_block->paras, host_program_paras) << "the start-up shrinks the block";
    EXPECT_EQ(psp_block->owner, out.psp);
    EXPECT_TRUE(dos.arena().owned_by(out.psp).empty());
    // The native entry must go with the memory; left behind, it would still run for whatever is
    // loaded at that address next.
    EXPECT_FALSE(m.is_native(Memory::linear(FarPtr{host_image_rx_upcall, out.psp})));
    // The free memory is one block again, as large as the last block before the run.
    EXPECT_EQ(dos.arena().largest_free(), before.back().paras);
}

TEST_F(Loader, KeepShrinksToTheKeptParagraphsAndLeavesTheImageLive)
{
    HostOutcome out = host_run_program(dos, "", go_resident);
    EXPECT_TRUE(out.resident);
    EXPECT_EQ(out.kept_paras, 244);
    auto owned = dos.arena().owned_by(out.psp);
    auto psp_block = std::find_if(owned.begin(), owned.end(), [&](const McbInfo& b) { return b.seg == out.psp; });
    ASSERT_NE(psp_block, owned.end());
    EXPECT_EQ(psp_block->paras, 244);
    // Resident code is called after the program has ended, so both entries have to stay
    // registered.
    EXPECT_TRUE(m.is_native(Memory::linear(FarPtr{host_image_redir_entry, out.psp})));
    EXPECT_TRUE(m.is_native(Memory::linear(FarPtr{host_image_rx_upcall, out.psp})));
}

TEST_F(Loader, PlatExitEndsMainAtOnce) { EXPECT_EQ(host_run_program(dos, "", exit_early).exit_code, 9); }

TEST_F(Loader, CodeImageCarriesSignaturesAndZeroConstants)
{
    HostProcess p(dos);
    FarPtr entry{plat_redir_entry_offset(), plat_code_segment()};
    FarPtr upcall{plat_rx_upcall_offset(), plat_code_segment()};
    EXPECT_EQ(plat_code_segment(), p.psp());
    uint8_t sig[4];
    m.mem.read(far_add(entry, entry_signature_offset), sig, 4);
    EXPECT_EQ(std::memcmp(sig, entry_signature, 4), 0);
    m.mem.read(far_add(upcall, upcall_signature_offset), sig, 4);
    EXPECT_EQ(std::memcmp(sig, upcall_signature, 4), 0);
    // The constants are zero until bind_handlers writes the data segment into them.
    EXPECT_EQ(m.mem.r16(far_add(entry, entry_segment_const_offset)), 0);
    EXPECT_EQ(m.mem.r16(far_add(upcall, upcall_segment_const_offset)), 0);
    EXPECT_EQ(m.mem.r8(upcall), 0xE9) << "the upcall opens with a 3-byte jump";
    EXPECT_EQ(plat_resident_code_bytes(), host_resident_code_bytes);
    // 256 bytes of PSP plus the code, rounded up to paragraphs. 244 holds for code sizes from 3633
    // to 3648 bytes; outside that range the number of paragraphs to keep changes.
    EXPECT_EQ((plat_resident_code_bytes() + 256 + 15) / 16, 244);
}

TEST_F(Loader, DataAreaStartsAsTheProgramFileHoldsIt)
{
    HostProcess p(dos);
    ResidentBlock& b = rb();
    // The table and cds_state are the parts that start with set values; the bytes from sda_ptr to
    // the end of the variables must be zero.
    EXPECT_EQ(std::memcmp(b.subfn_table, subfn_table_init, sizeof b.subfn_table), 0);
    EXPECT_EQ(+b.cds_state, cds_state_init);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&b);
    // Every variable is zero (the stack area above them already holds the
    // start-up's interrupt frames).
    for (size_t i = offsetof(ResidentBlock, sda_ptr); i < resident_vars_size; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // The data area lies inside the program's block, behind the code image.
    EXPECT_EQ(plat_data_segment(), p.psp() + host_data_para_offset);
}

TEST_F(Loader, TextsReachDosWhereverTheyLive)
{
    host_run_program(dos, "", print_texts);
    EXPECT_EQ(dos.console(), "fixed text\r\nlocal");
}

TEST_F(Loader, RelocationCopiesTheDataAreaAndSwitchesSegments)
{
    HostProcess p(dos);
    rb().query_seq = 42;
    // Marks the stack area as well as a variable, so that copying the variables alone would be
    // noticed.
    rb().stack_area[100] = 0x77;
    Regs r{};
    r.ax = 0x4800;
    r.bx = resident_block_paras;
    plat_int21(r);
    // AX is a segment only when the carry is clear; otherwise it holds an error code, and
    // relocating there would write over foreign memory.
    ASSERT_FALSE(r.flags & flag_cf);
    // Read before the move, since plat_data_segment reports the new segment afterwards.
    uint16_t old = plat_data_segment();
    plat_relocate(r.ax);
    EXPECT_EQ(plat_data_segment(), r.ax);
    EXPECT_EQ(rb().query_seq, 42);
    EXPECT_EQ(rb().stack_area[100], 0x77);
    EXPECT_EQ(m.mem.r8(FarPtr{offsetof(ResidentBlock, query_seq), old}), 42) << "the copy is a copy";
    // Far pointers made after the move carry the new segment; one made earlier would still point
    // into the old area.
    EXPECT_EQ(block_far(rb().rx_frame).seg, r.ax);
}

TEST_F(Loader, UnboundUpcallIsAFault)
{
    HostProcess p(dos);
    CpuRegs r;
    // The far call needs a valid stack, so that the fault comes from the missing data segment and
    // not from SS:SP.
    r.ss = Machine::native_stack_seg;
    r.sp = Machine::native_stack_top;
    EXPECT_THROW(m.far_call(FarPtr{plat_rx_upcall_offset(), plat_code_segment()}, r), LabFault);
}

TEST_F(Loader, InterruptsGoThroughTheVectorTable)
{
    HostProcess p(dos);
    // An owner set in the lab's multiplex answers the call, which shows that plat_int2f arrives at
    // the INT 2Fh handler.
    dos.multiplex().set_owner(0xC7, MuxOwner{0xFF, 0x1234, 0x5678});
    Regs r{};
    r.ax = 0xC700;
    plat_int2f(r);
    EXPECT_EQ(r.ax, 0xC7FF);
    EXPECT_EQ(r.bx, 0x1234);
    plat_cli();
    EXPECT_FALSE(m.interrupts_enabled);
    plat_sti();
    EXPECT_TRUE(m.interrupts_enabled);
}
