// INT 21h services of the lab DOS as a program sees them: registers and
// carry flag out, and the structures they point at.
#include <gtest/gtest.h>

#include "dos_lab.h"
#include <algorithm>

#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {

// Issues INT 21h calls with chosen registers and checks the returned registers, the carry flag and
// the tables in lab memory that they point at. The derived fixtures build other machines: an older
// DOS, one without a CDS array, and one with upper memory in an MS-DOS or a FreeDOS flavour.
// Registers go in and out by value, so a test can reuse its input set after a call, but strategy,
// link state and allocated blocks stay in the lab DOS from one call to the next.
class DosServices : public DosLab {};

// A DOS 4 that lacks the true version call, for the path where a program has to fall back on
// AH=30h.
class OldDos : public DosLab {
protected:
    static DosConfig cfg()
    {
        DosConfig c;
        c.version_major = 4;
        c.true_version_supported = false;
        return c;
    }
    OldDos() : DosLab(cfg()) {}
};

class NoCds : public DosLab {
protected:
    static DosConfig cfg()
    {
        DosConfig c;
        c.no_cds_array = true;
        // LASTDRIVE stays valid without an array, so the drive count alone does not reveal that
        // the CDS is missing.
        c.lastdrive = 5;
        return c;
    }
    NoCds() : DosLab(cfg()) {}
};

// The rig's --umb machine: UMBs from C800h.
class WithUmbs : public DosLab {
protected:
    static DosConfig cfg(DosFlavour f)
    {
        DosConfig c;
        c.flavour = f;
        // This segment holds the first upper memory control block, so the first usable paragraph
        // is C801h; umb_end is exclusive.
        c.umb_first_mcb = 0xC800;
        c.umb_end = 0xE000;
        return c;
    }
    explicit WithUmbs(DosFlavour f = DosFlavour::msdos) : DosLab(cfg(f)) {}
    // Sets the strategy, then allocates, and returns the segment or 0 when the carry reports a
    // failure. The strategy stays in force afterwards, which the 5800h check in
    // MsdosStrategiesAndTheLink relies on.
    uint16_t alloc(uint16_t strategy, uint16_t paras)
    {
        CpuRegs r;
        r.bx = strategy;
        int21(0x5801, r);
        r.bx = paras;
        CpuRegs a = int21(0x4800, r);
        return a.cf() ? 0 : a.ax;
    }
    void link(uint16_t on)
    {
        CpuRegs r;
        r.bx = on;
        EXPECT_FALSE(int21(0x5803, r).cf());
    }
};
class WithUmbsFreedos : public WithUmbs {
protected:
    WithUmbsFreedos() : WithUmbs(DosFlavour::freedos) {}
};

} // namespace

TEST_F(DosServices, PrintStringIsCapturedUpToTheDollar)
{
    const char text[] = "Hello\r\n$not this";
    // The whole array is written, the text behind the dollar included, so printing too far would
    // show in the console.
    m.mem.write(FarPtr{0, 0x5000}, text, sizeof text);
    CpuRegs r;
    r.ds = 0x5000;
    r.dx = 0;
    int21(0x0900, r);
    int21(0x0900, r);
    EXPECT_EQ(dos.console(), "Hello\r\nHello\r\n");
}

TEST_F(DosServices, SetAndGetVector)
{
    CpuRegs r;
    r.ds = 0x1234;
    r.dx = 0x5678;
    // AH=25h sets the vector named in AL from DS:DX; AH=35h hands it back in ES:BX.
    int21(0x2560, r);
    EXPECT_EQ(m.vector(0x60).seg, 0x1234);
    EXPECT_EQ(m.vector(0x60).off, 0x5678);
    CpuRegs out = int21(0x3560);
    EXPECT_EQ(out.es, 0x1234);
    EXPECT_EQ(out.bx, 0x5678);
}

TEST_F(DosServices, TrueVersion)
{
    CpuRegs out = int21(0x3306);
    EXPECT_EQ(out.bx & 0xFF, 5);
    // AL=FFh is how a DOS without this call answers, as OldDos does.
    EXPECT_NE(out.al(), 0xFF);
    dos.config().version_major = 7;
    dos.config().version_minor = 10;
    out = int21(0x3306);
    // BL holds the major and BH the minor version: 7.10 gives 07h and 0Ah, together 0A07h.
    EXPECT_EQ(out.bx, 0x0A07);
}

TEST_F(OldDos, TrueVersionIsUnsupported)
{
    CpuRegs out = int21(0x3306);
    EXPECT_EQ(out.al(), 0xFF);
    EXPECT_EQ(int21(0x3000).al(), 4);
}

TEST_F(DosServices, MemoryServicesReportThroughTheCarry)
{
    CpuRegs r;
    r.bx = 0x100;
    CpuRegs a = int21(0x4800, r);
    ASSERT_FALSE(a.cf());
    uint16_t seg = a.ax;
    auto owned = dos.arena().owned_by(dos.current_psp());
    EXPECT_TRUE(std::any_of(owned.begin(), owned.end(), [&](const McbInfo& b) { return b.seg == seg; }));

    r.es = seg;
    // Halves the block; the paragraphs released behind it are why the failed growth below can
    // offer more than 80h.
    r.bx = 0x80;
    EXPECT_FALSE(int21(0x4A00, r).cf());
    r.bx = 0xFFFF;
    CpuRegs grow = int21(0x4A00, r);
    EXPECT_TRUE(grow.cf());
    EXPECT_EQ(grow.ax, err_no_memory);
    // On failure BX returns the largest size the block could have.
    EXPECT_GT(grow.bx, 0x80);

    EXPECT_FALSE(int21(0x4900, r).cf());
    // One paragraph past the start there is no control block in front of the address, so DOS must
    // refuse it.
    r.es = static_cast<uint16_t>(seg + 1);
    CpuRegs bad = int21(0x4900, r);
    EXPECT_TRUE(bad.cf());
    EXPECT_EQ(bad.ax, err_bad_block);

    // No arena can hold FFFFh paragraphs, so the call fails and BX gives the size of the largest
    // free block.
    r.bx = 0xFFFF;
    CpuRegs none = int21(0x4800, r);
    EXPECT_TRUE(none.cf());
    EXPECT_EQ(none.ax, err_no_memory);
    EXPECT_EQ(none.bx, dos.arena().largest_free());
}

TEST_F(DosServices, CarryOfTheCallerIsClearedOnSuccess)
{
    CpuRegs r;
    r.bx = 1;
    // A handler that sets the carry on errors but does not clear it on success would fail here.
    r.flags = 0x0203; // CF set on entry
    EXPECT_FALSE(int21(0x4800, r).cf());
}

TEST_F(DosServices, LastFitStrategyTakesTheTopOfMemory)
{
    EXPECT_EQ(int21(0x5800).ax, 0);
    CpuRegs r;
    r.bx = 2;
    EXPECT_FALSE(int21(0x5801, r).cf());
    EXPECT_EQ(int21(0x5800).ax, 2);
    r.bx = resident_block_paras;
    CpuRegs a = int21(0x4800, r);
    ASSERT_FALSE(a.cf());
    // A last fit ends exactly at mem_top, so the block starts its own length below it.
    EXPECT_EQ(a.ax, dos.config().mem_top - resident_block_paras);
    // 7 is not a known strategy; the call fails with error 1.
    r.bx = 7;
    CpuRegs bad = int21(0x5801, r);
    EXPECT_TRUE(bad.cf());
    EXPECT_EQ(bad.ax, 1);
}

TEST_F(DosServices, ListOfListsCdsAndLastdrive)
{
    CpuRegs out = int21(0x5200);
    FarPtr lol{out.bx, out.es};
    EXPECT_EQ(m.mem.r8(far_add(lol, lol_lastdrive)), 26);
    FarPtr cds = m.mem.rfar(far_add(lol, lol_cds_ptr));
    // The word just before the list of lists holds the segment of the first memory control block.
    EXPECT_EQ(m.mem.r16(FarPtr{static_cast<uint16_t>(lol.off - 2), lol.seg}), dos.arena().first_mcb());
    // C: is a local disk, F: is free, Z: exists.
    EXPECT_EQ(m.mem.r16(far_add(cds, 2 * cds_entry_size + cds_flags)), cds_flags_physical);
    EXPECT_EQ(m.mem.r16(far_add(cds, 5 * cds_entry_size + cds_flags)), 0);
    // Four bytes take in the closing zero of "F:\", which the string comparison needs.
    char path[4];
    m.mem.read(far_add(cds, 5 * cds_entry_size + cds_path), path, 4);
    EXPECT_STREQ(path, "F:\\");
    m.mem.read(far_add(cds, 25 * cds_entry_size + cds_path), path, 4);
    EXPECT_STREQ(path, "Z:\\");
}

TEST_F(NoCds, ListOfListsHoldsNoCdsPointer)
{
    CpuRegs out = int21(0x5200);
    FarPtr lol{out.bx, out.es};
    FarPtr cds = m.mem.rfar(far_add(lol, lol_cds_ptr));
    // FFFFh:FFFFh, not a null pointer, stands for a missing array.
    EXPECT_EQ(cds.off, 0xFFFF);
    EXPECT_EQ(cds.seg, 0xFFFF);
    EXPECT_EQ(m.mem.r8(far_add(lol, lol_lastdrive)), 5);
}

TEST_F(DosServices, LastdriveIsConfigurable)
{
    dos.config().lastdrive = 5;
    // The new LASTDRIVE reaches the tables in lab memory through this rebuild.
    dos.rebuild_drive_tables();
    FarPtr lol = dos.list_of_lists();
    EXPECT_EQ(m.mem.r8(far_add(lol, lol_lastdrive)), 5);
    EXPECT_EQ(m.mem.r8(far_add(dos.cds(4), cds_path)), 'E');
    EXPECT_EQ(m.mem.r8(far_add(dos.cds(5), cds_path)), 0) << "an entry beyond LASTDRIVE";
}

TEST_F(DosServices, SdaAddressAndFields)
{
    CpuRegs out = int21(0x5D06);
    EXPECT_FALSE(out.cf());
    EXPECT_EQ(out.ds, dos_data_seg);
    EXPECT_EQ(out.si, dos_sda_offset);
    // The current DTA lives in the SDA.
    CpuRegs r;
    r.ds = 0x4000;
    r.dx = 0x0080;
    int21(0x1A00, r);
    // Set DTA must change the field inside the SDA, since a program may read it there without
    // calling DOS.
    FarPtr dta = m.mem.rfar(FarPtr{static_cast<uint16_t>(out.si + sda_dta), out.ds});
    EXPECT_EQ(dta.seg, 0x4000);
    EXPECT_EQ(dta.off, 0x0080);
    CpuRegs g = int21(0x2F00);
    EXPECT_EQ(g.es, 0x4000);
    EXPECT_EQ(g.bx, 0x0080);
}

TEST_F(DosServices, UnsupportedCallIsRefusedAndRecorded)
{
    CpuRegs out = int21(0x6C00);
    EXPECT_TRUE(out.cf());
    EXPECT_EQ(out.ax, 1);
    ASSERT_EQ(dos.unsupported_calls().size(), 1u);
    // The record keeps the whole AX, subfunction included.
    EXPECT_EQ(dos.unsupported_calls()[0], 0x6C00);
}

TEST_F(DosServices, SftEntriesLieInTheFirstTable)
{
    FarPtr lol = dos.list_of_lists();
    FarPtr table = m.mem.rfar(far_add(lol, lol_first_sft));
    // The table header starts with the four-byte link to the next table, so the entry count lies
    // at offset 4. An offset of FFFFh in the link ends the chain.
    EXPECT_EQ(m.mem.r16(far_add(table, 4)), dos.sft_count());
    EXPECT_EQ(m.mem.r16(table), 0xFFFF) << "only one table";
    EXPECT_EQ(dos.sft_entry(0).off, table.off + dos_sft_header);
    EXPECT_EQ(dos.sft_entry(1).off, dos.sft_entry(0).off + sft_entry_size);
}

// The link calls: AX=5802h reports the state, AX=5803h changes it; without
// upper memory the link call fails with error 1 and the state reads 0.
TEST_F(DosServices, UmbLinkCallsWithoutUpperMemory)
{
    EXPECT_EQ(int21(0x5802).al(), 0);
    CpuRegs r;
    r.bx = 1;
    CpuRegs l = int21(0x5803, r);
    EXPECT_TRUE(l.cf());
    EXPECT_EQ(l.ax, 1);
}

// Where each strategy puts a block on MS-DOS: a plain last fit stays in
// conventional memory even with the UMBs linked; 82h takes the top of
// upper memory; unlinked, the upper-memory bits reach no UMB; 5800h
// reports the upper-memory bits back.
TEST_F(WithUmbs, MsdosStrategiesAndTheLink)
{
    // With upper memory configured, a last fit stops one paragraph below mem_top.
    const uint16_t low_top = static_cast<uint16_t>(dos.config().mem_top - 1);
    EXPECT_EQ(alloc(0x02, 0x10), low_top - 0x10);
    link(1);
    EXPECT_EQ(int21(0x5802).al(), 1);
    // Nothing is freed in this test, so the blocks stack downwards: 10h paragraphs for the first,
    // one for its control block and 10h for this one make 21h.
    EXPECT_EQ(alloc(0x02, 0x10), low_top - 0x21) << "low-memory strategy keeps to conventional memory";
    EXPECT_EQ(alloc(0x82, 0x10), 0xE000 - 0x10);
    EXPECT_EQ(int21(0x5800).ax, 0x82);
    // First fit in upper memory takes the paragraph right after the control block at C800h.
    EXPECT_EQ(alloc(0x40, 0x10), 0xC801);
    EXPECT_EQ(alloc(0x80, 0xA000), 0x0000) << "too large for either";
    link(0);
    EXPECT_EQ(int21(0x5802).al(), 0);
    // The third low block: another 11h below the second gives 32h. The 82h strategy that took
    // upper memory before now lands here.
    EXPECT_EQ(alloc(0x82, 0x10), low_top - 0x32) << "unlinked, upper memory first falls back to low";
}

// FreeDOS walks the chain as far as it is linked: a plain last fit with the
// UMBs linked lands at the top of upper memory.
TEST_F(WithUmbsFreedos, LastFitWalksTheLinkedChain)
{
    link(1);
    EXPECT_EQ(alloc(0x02, 0x10), 0xE000 - 0x10);
    link(0);
    // Unlinked, the chain ends in conventional memory and the same strategy falls back to its top.
    EXPECT_EQ(alloc(0x02, 0x10), dos.config().mem_top - 1 - 0x10);
}
