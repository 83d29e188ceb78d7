// The installer support routines and the packet driver client, called one
// by one inside a loaded program: the multiplex scan's choice of id, the CDS
// lookup and its cached list-of-lists values, the last-fit allocation with
// the strategy restored, the handler binding, and what each probe records.
#include <gtest/gtest.h>

#include "tests/builds.h"

#include <cstring>

#include "installer/support.h"
#include "installer/pktdrv.h"
#include "lab/lab_pc.h"
#include "platform/host/code_image.h"
#include "platform/host/entries.h"
#include "platform/host/host_program.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "wire/frame.h"

namespace {

// Each test runs as if it were the loaded program: the fixture boots a lab PC, loads a process
// into its DOS, and the test body then calls the support routines directly. What they leave behind
// is read back through pc, prog and rb().
class Support : public BuildTest {
public:
    explicit Support(Build b, DosConfig cfg = {}) : BuildTest(b), pc(options(cfg)), prog(pc.dos) {}

protected:
    // Static because it is called while pc is still being constructed.
    static LabPcOptions options(DosConfig cfg)
    {
        LabPcOptions o;
        o.dos = cfg;
        return o;
    }
    void own_all_ids(MuxOwner o)
    {
        // The counter is an int because a uint8_t would wrap from FFh to 00h and the loop would
        // never end.
        for (int id = 0xC0; id <= 0xFF; ++id) pc.dos.multiplex().set_owner(static_cast<uint8_t>(id), o);
    }
    // Counts INT 21h calls by AH on their way to the lab's DOS.
    void count_int21()
    {
        // The old vector is fetched before the new one is set, and the lambda keeps its own copy.
        // Fetched afterwards, it would point at the counter itself and the jump would loop.
        FarPtr dos = pc.machine.vector(0x21);
        FarPtr spy = pc.machine.install_native(
            [this, dos](Machine& m, CpuRegs& r) {
                ++int21_calls[r.ah()];
                m.jump(r, dos);
            },
            "int21 counter");
        pc.machine.set_vector(0x21, spy);
    }

    // Declared first: the counter installed by count_int21() still runs
    // while prog and pc are torn down.
    std::map<uint8_t, int> int21_calls;
    // pc must stay ahead of prog: members are built in declaration order, and prog is loaded into
    // pc.dos.
    LabPc pc;
    HostProcess prog;
};

// Answers AL=FFh as an installed program does, but with other words in BX and CX, so only the
// words tell it from our copy.
const MuxOwner foreign{0xFF, 0x1234, 0x5678};
const MuxOwner ours{0xFF, mux_ident_1, mux_ident_2};

MODEL_TEST_F(Support, MuxScanTakesTheHighestFreeId)
{
    // A nonzero start value shows that the scan clears found itself when it meets no copy.
    uint8_t found = 7;
    EXPECT_EQ(mux_scan(found), 0xFF);
    EXPECT_EQ(found, 0);

    // Only C0h and C5h are free now, so a scan that took the lowest free id would return C0h.
    own_all_ids(foreign);
    pc.dos.multiplex().clear_owner(0xC0);
    pc.dos.multiplex().clear_owner(0xC5);
    EXPECT_EQ(mux_scan(found), 0xC5);
    EXPECT_EQ(found, 0);
}

MODEL_TEST_F(Support, MuxScanFindsTheCopyWhateverIsFree)
{
    uint8_t found = 0;
    // FFh is free and higher, yet the resident copy must win over any free id.
    pc.dos.multiplex().set_owner(0xC3, ours); // everything else free, C0 included
    EXPECT_EQ(mux_scan(found), 0xC3);
    EXPECT_EQ(found, 1);

    // Now the only free id lies below the copy. Together with the first half this catches a scan
    // that stops at the first free id, whichever end it starts from.
    own_all_ids(foreign);
    pc.dos.multiplex().clear_owner(0xC0);
    pc.dos.multiplex().set_owner(0xC3, ours);
    EXPECT_EQ(mux_scan(found), 0xC3);
    EXPECT_EQ(found, 1);
}

MODEL_TEST_F(Support, MuxScanSkipsOtherOwners)
{
    uint8_t found = 1;
    // With no id free the result is 0, which cannot be mistaken for an id because the range starts
    // at C0h.
    own_all_ids(foreign);
    EXPECT_EQ(mux_scan(found), 0);
    EXPECT_EQ(found, 0);

    // Our words with another AL, or only one of them: not a copy of ours.
    pc.dos.multiplex().set_owner(0xD0, {0x01, mux_ident_1, mux_ident_2});
    pc.dos.multiplex().set_owner(0xD1, {0xFF, mux_ident_1, 0x5678});
    pc.dos.multiplex().set_owner(0xD2, {0xFF, 0x1234, mux_ident_2});
    // AL=00h means free even though an owner is registered here, so D3h becomes the one id the
    // scan may choose.
    pc.dos.multiplex().set_owner(0xD3, {0x00, 0, 0});
    EXPECT_EQ(mux_scan(found), 0xD3);
    EXPECT_EQ(found, 0);
}

class SupportLastdriveE : public Support {
public:
    explicit SupportLastdriveE(Build b) : Support(b, cfg()) {}

protected:
    // Static, since it supplies an argument to the base constructor, before this object exists.
    static DosConfig cfg()
    {
        DosConfig c;
        c.lastdrive = 5;
        return c;
    }
};

MODEL_TEST_F(SupportLastdriveE, CdsEntriesUpToLastdrive)
{
    for (uint16_t d = 0; d < 5; ++d) {
        FarPtr e = dos_cds_entry(d);
        EXPECT_EQ(e.seg, pc.dos.cds_array().seg);
        EXPECT_EQ(e.off, pc.dos.cds_array().off + d * cds_entry_size);
    }
    // 5 is the first index past the table. FFFFh checks that the range test comes before the
    // multiplication by the entry size, which could wrap to a plausible offset.
    for (uint16_t d : {5, 25, 26, 0xFFFF}) EXPECT_TRUE(far_is_null(dos_cds_entry(d))) << d;
    EXPECT_EQ(+rb().cds_state, cds_state_usable);
    EXPECT_EQ(rb().lastdrive_count, 5);
}

MODEL_TEST_F(Support, CdsListOfListsReadOnce)
{
    // The counter has to be in place before the first lookup, the one that asks DOS for the list
    // of lists.
    count_int21();
    FarPtr first = dos_cds_entry(2);
    // A later change in the list of lists is not seen: the values are cached.
    FarPtr lol = pc.dos.list_of_lists();
    pc.machine.mem.w16(far_add(lol, lol_cds_ptr), 0x1234);
    // If this 3 were read again, drive 25 below would be out of range and its lookup null.
    pc.machine.mem.w8(far_add(lol, lol_lastdrive), 3);
    FarPtr again = dos_cds_entry(2);
    EXPECT_EQ(again.off, first.off);
    EXPECT_EQ(again.seg, first.seg);
    EXPECT_FALSE(far_is_null(dos_cds_entry(25)));
    EXPECT_EQ(int21_calls[0x52], 1);
}

class SupportNoCds : public Support {
public:
    explicit SupportNoCds(Build b) : Support(b, cfg()) {}

protected:
    static DosConfig cfg()
    {
        DosConfig c;
        c.no_cds_array = true;
        return c;
    }
};

MODEL_TEST_F(SupportNoCds, EveryLookupNullWithoutAskingAgain)
{
    // Four lookups may cost one AH=52h call: the absence of the array is remembered as a state of
    // its own, not retried.
    count_int21();
    for (uint16_t d : {0, 2, 5, 25}) EXPECT_TRUE(far_is_null(dos_cds_entry(d))) << d;
    EXPECT_EQ(+rb().cds_state, cds_state_none);
    EXPECT_EQ(int21_calls[0x52], 1);
}

MODEL_TEST_F(Support, SdaAddress)
{
    FarPtr sda = dos_sda_address();
    EXPECT_EQ(sda.seg, pc.dos.sda().seg);
    EXPECT_EQ(sda.off, pc.dos.sda().off);
}

MODEL_TEST_F(Support, AllocHighTakesTheTopAndRestoresTheStrategy)
{
    // Two different strategies, so that resetting to one fixed value would fail in one of the
    // rounds.
    for (AllocStrategy s : {AllocStrategy::first_fit, AllocStrategy::best_fit}) {
        pc.dos.set_strategy(s);
        uint16_t seg = dos_alloc_high(3500);
        ASSERT_NE(seg, 0);
        auto blocks = pc.dos.arena().blocks();
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const McbInfo& b) { return b.seg == seg; });
        ASSERT_NE(it, blocks.end());
        // 3500 / 16 = 218.75, rounded up to 219 paragraphs.
        EXPECT_EQ(it->paras, 219);
        EXPECT_EQ(it->owner, prog.psp());
        EXPECT_TRUE(it->last) << "taken from the top of memory";
        EXPECT_EQ(pc.dos.strategy(), s);
        size_t owned = pc.dos.arena().owned_by(prog.psp()).size();
        dos_free_block(seg);
        EXPECT_EQ(pc.dos.arena().owned_by(prog.psp()).size(), owned - 1);
    }
}

MODEL_TEST_F(Support, AllocHighFailureRestoresTheStrategy)
{
    // The loop below passes its own strategy straight to the arena, so DOS's setting is still
    // best_fit when dos_alloc_high fails.
    pc.dos.set_strategy(AllocStrategy::best_fit);
    while (uint16_t n = pc.dos.arena().largest_free()) pc.dos.arena().allocate(n, 0x42, AllocStrategy::first_fit);
    EXPECT_EQ(dos_alloc_high(3500), 0);
    EXPECT_EQ(pc.dos.strategy(), AllocStrategy::best_fit);
}

class Binding : public Support {
public:
    using Support::Support;

protected:
    // FarPtr takes the offset first. The handlers lie in the program's code segment, which is its
    // PSP segment.
    FarPtr entry() { return FarPtr{host_image_redir_entry, prog.psp()}; }
    FarPtr upcall() { return FarPtr{host_image_rx_upcall, prog.psp()}; }
    uint16_t entry_const() { return pc.machine.mem.r16(far_add(entry(), entry_segment_const_offset)); }
    uint16_t upcall_const() { return pc.machine.mem.r16(far_add(upcall(), upcall_segment_const_offset)); }
};

MODEL_TEST_F(Binding, WritesTheDataSegmentIntoBothHandlers)
{
    EXPECT_EQ(bind_handlers(), 0);
    EXPECT_EQ(entry_const(), plat_data_segment());
    EXPECT_EQ(upcall_const(), plat_data_segment());
    EXPECT_TRUE(entry_signature_at(entry()));
}

MODEL_TEST_F(Binding, EntrySignatureChecked)
{
    for (uint16_t i = 0; i < 4; ++i) {
        uint8_t keep = pc.machine.mem.r8(far_add(entry(), entry_signature_offset + i));
        // Flipping one bit guarantees a different byte. Each round spoils a single signature byte
        // and restores it afterwards, so all four are proved to be compared.
        pc.machine.mem.w8(far_add(entry(), entry_signature_offset + i), static_cast<uint8_t>(keep ^ 0x20));
        EXPECT_EQ(bind_handlers(), -1);
        EXPECT_FALSE(entry_signature_at(entry()));
        // Both constants still zero: a bad entry signature stops the binding before anything is
        // written.
        EXPECT_EQ(entry_const(), 0);
        EXPECT_EQ(upcall_const(), 0);
        pc.machine.mem.w8(far_add(entry(), entry_signature_offset + i), keep);
    }
}

MODEL_TEST_F(Binding, UpcallSignatureChecked)
{
    // The last signature byte is the one changed, so a comparison that stopped short would miss
    // it.
    pc.machine.mem.w8(far_add(upcall(), upcall_signature_offset + 3), '?');
    EXPECT_EQ(bind_handlers(), -1);
    EXPECT_EQ(entry_const(), plat_data_segment()) << "the entry is patched first";
    EXPECT_EQ(upcall_const(), 0);
}

class Probe : public Support {
public:
    using Support::Support;

protected:
    // Recognisable values in the driver fields show whether a probe wrote them; the zeroed frame
    // bytes show that type and version were written afresh.
    void preset()
    {
        rb().unload.pd_int = 0x11;
        rb().pd_entry = FarPtr{0x2222, 0x3333};
        rb().unload.pd_handle = 0x4444;
        rb().tx_frame[frm_type] = rb().tx_frame[frm_type + 1] = rb().tx_frame[frm_ver] = 0;
    }
    void expect_untouched()
    {
        EXPECT_EQ(rb().unload.pd_int, 0x11);
        EXPECT_EQ(+rb().pd_entry.off, 0x2222);
        EXPECT_EQ(+rb().pd_entry.seg, 0x3333);
        EXPECT_EQ(+rb().unload.pd_handle, 0x4444);
    }
    void expect_type_and_version(uint8_t ver)
    {
        // The type is stored high byte first, as it goes on the wire.
        EXPECT_EQ(rb().tx_frame[frm_type], 0x88);
        EXPECT_EQ(rb().tx_frame[frm_type + 1], 0xB5);
        EXPECT_EQ(rb().tx_frame[frm_ver], ver);
    }
};

MODEL_TEST_F(Probe, NoDriverStillWritesTypeAndVersion)
{
    // Bit 7 of the version byte is set when checksums are on: 02h | 80h = 82h.
    for (auto [no_checksum, ver] : {std::pair{false, 0x82}, std::pair{true, 0x02}}) {
        preset();
        EXPECT_EQ(pd_probe(0x61, no_checksum), pd_failed);
        expect_untouched();
        expect_type_and_version(static_cast<uint8_t>(ver));
    }
}

MODEL_TEST_F(Probe, RefusedHandleRecordsTheDriverOnly)
{
    preset();
    pc.pd.refuse_access = pd_err_no_space;
    EXPECT_EQ(pd_probe(0x60, false), pd_failed);
    // The interrupt and entry point are recorded once the driver is found, before a handle is
    // requested. The handle field changes only on success, so 4444h survives the refusal.
    EXPECT_EQ(rb().unload.pd_int, 0x60);
    EXPECT_EQ(+rb().pd_entry.seg, pc.pd.entry().seg);
    EXPECT_EQ(+rb().pd_entry.off, pc.pd.entry().off);
    EXPECT_EQ(+rb().unload.pd_handle, 0x4444);
    EXPECT_TRUE(pc.pd.handles().empty());
}

MODEL_TEST_F(Probe, OpenAddressRelease)
{
    preset();
    // Bound first, because an open handle entitles the driver to call the receiver.
    ASSERT_EQ(bind_handlers(), 0);
    EXPECT_EQ(pd_probe(0x60, true), pd_ok);
    expect_type_and_version(0x02);
    ASSERT_EQ(pc.pd.handles().size(), 1u);
    // Refers into the driver's list, so h must not be used after the release below empties it.
    const PdHandle& h = pc.pd.handles()[0];
    EXPECT_EQ(+rb().unload.pd_handle, h.id);
    EXPECT_EQ(h.type, (std::vector<uint8_t>{0x88, 0xB5}));
    EXPECT_EQ(h.receiver.seg, prog.psp());
    EXPECT_EQ(h.receiver.off, host_image_rx_upcall);

    pd_get_address(&rb().tx_frame[frm_src]);
    EXPECT_EQ(0, std::memcmp(&rb().tx_frame[frm_src], pc.pd.mac().data(), 6));

    // Takes no argument: the handle it gives back is the one the probe recorded.
    pd_release_type();
    EXPECT_TRUE(pc.pd.handles().empty());
}

} // namespace
