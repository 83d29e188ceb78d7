// The life of a resident copy: installed, serving a mapped drive, unloaded
// with everything given back, installed again; unload refused while another
// program sits in front of it on INT 2Fh (and the copy still serving); the
// three unload failures; discovery teaching the server's address.
#include <gtest/gtest.h>

#include "lab/dos_files.h"
#include "lab_state.h"
#include "state/multiplex.h"
#include "wire/frame.h"

namespace {

constexpr char install_args[] = "02:5a:3c:81:e7:4d C-F";
const MacAddr srv_mac{0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};
constexpr uint8_t drive_f = 5;

// Disk information for F: through DOS (INT 21h AH=36h becomes INT 2Fh
// AX=110Ch); the scripted server answers for the server's C:.
void expect_f_served(LabPc& pc, const MacAddr& server)
{
    size_t before = pc.server.queries().size();
    pc.server.expect(fn_diskinfo)
        .check([&](const Query& q) {
            EXPECT_EQ(q.drive(), 2) << "server drive C:";
            EXPECT_EQ(q.dst(), server);
        })
        .reply(Reply::status(0xF804, {0x10, 0x27, 0x00, 0x02, 0x34, 0x12}));
    DosFiles files(pc.dos);
    DiskFree d;
    ASSERT_EQ(files.disk_free(drive_f + 1, d), 0);
    EXPECT_EQ(d.sectors_per_cluster, 4);
    EXPECT_EQ(d.total_clusters, 10000);
    EXPECT_EQ(d.bytes_per_sector, 512);
    EXPECT_EQ(d.free_clusters, 0x1234);
    EXPECT_EQ(pc.server.queries().size(), before + 1);
    EXPECT_TRUE(pc.server.problems().empty());
}

class Lifecycle : public LabRun {
public:
    using LabRun::LabRun;

protected:
    ProgramRun install(const std::string& args = install_args)
    {
        ProgramRun r = run(args);
        EXPECT_TRUE(r.resident) << r.output;
        return r;
    }
};

BUILD_TEST_F(Lifecycle, InstallServeUnloadInstallAgain)
{
    LabPc& p = pc();
    WorldState before = WorldState::of(p);
    ProgramRun first = install();
    expect_f_served(p, srv_mac);

    ProgramRun u = run("/u");
    EXPECT_EQ(u.output, text::unloaded);
    EXPECT_EQ(u.exit_code, 0);
    EXPECT_FALSE(u.resident);
    // Everything back: vector, handle, drive, memory. The path F:\ that the
    // installation wrote stays, as unload does not touch it.
    WorldState after = WorldState::of(p);
    EXPECT_TRUE(after.ivt == before.ivt);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.pd_handles, 0u);
    EXPECT_EQ(cds_flags_of(p, drive_f), 0);
    EXPECT_EQ(cds_path_of(p, drive_f), "F:\\");
    EXPECT_TRUE(p.dos.arena().intact());

    // F: is a drive not in use again: DOS no longer asks the redirector.
    DosFiles files(p.dos);
    DiskFree d;
    EXPECT_NE(files.disk_free(drive_f + 1, d), 0);
    EXPECT_EQ(p.server.queries().size(), 1u);

    ProgramRun second = install();
    EXPECT_EQ(second.output, first.output);
    expect_f_served(p, srv_mac);
}

// Loaded high with UMBs, on either kernel: every block of the copy lies in
// upper memory, and an unload from conventional memory gives all of them
// back.
BUILD_TEST_F(Lifecycle, LoadedHighUnloadGivesEveryBlockBack)
{
    for (DosFlavour flavour : {DosFlavour::msdos, DosFlavour::freedos}) {
        SCOPED_TRACE(flavour == DosFlavour::msdos ? "msdos" : "freedos");
        lab.reset();
        options = default_options();
        with_umbs(options, flavour);
        LabPc& p = pc();
        WorldState before = WorldState::of(p);
        p.dos.load_high();
        ProgramRun r = install(std::string(install_args) + " /q");
        uint32_t low_bytes = 0, blocks = 0;
        for (const McbInfo& b : p.dos.arena().owned_by(r.psp)) {
            ++blocks;
            if (b.seg < 0xA000) low_bytes += (b.paras + 1u) * 16;
        }
        EXPECT_EQ(blocks, 2u);
        EXPECT_EQ(low_bytes, 0u) << "conventional memory kept";
        expect_f_served(p, srv_mac);
        p.dos.set_strategy_word(before.strategy_word); // LOADHIGH's state ends with the program
        p.dos.arena().set_upper_linked(before.umbs_linked);
        ProgramRun u = run("/u");
        EXPECT_EQ(u.exit_code, 0);
        EXPECT_EQ(WorldState::of(p).blocks, before.blocks);
        EXPECT_TRUE(p.dos.arena().intact());
    }
}

BUILD_TEST_F(Lifecycle, UnloadQuietPrintsNothing)
{
    install();
    ProgramRun u = run("/u /q");
    EXPECT_EQ(u.output, "");
    EXPECT_EQ(u.exit_code, 0);
    EXPECT_EQ(pc().machine.vector(0x2F).seg, pc().dos.multiplex().handler().seg);
}

BUILD_TEST_F(Lifecycle, UnloadSwitchesOffEveryMappedDrive)
{
    LabPc& p = pc();
    install("02:5a:3c:81:e7:4d C-F D-G /q");
    ASSERT_EQ(run("/u").exit_code, 0);
    for (uint8_t d : {5, 6}) {
        EXPECT_EQ(cds_flags_of(p, d), 0);
        EXPECT_EQ(cds_path_of(p, d), std::string(1, char('A' + d)) + ":\\");
    }
    EXPECT_EQ(cds_flags_of(p, 2), cds_flags_physical) << "the local C: keeps its flags";
}

BUILD_TEST_F(Lifecycle, UnloadWithNothingLoaded)
{
    WorldState before = WorldState::of(pc());
    ProgramRun u = run("/u /q");
    EXPECT_EQ(u.output, text::not_loaded);
    EXPECT_EQ(u.exit_code, 1);
    expect_unchanged(before, pc());
}

// Another program hooked INT 2Fh after the installation and passes calls on
// to the copy: the unload must refuse, and the copy must go on serving.
BUILD_TEST_F(Lifecycle, UnloadRefusedWhileAnotherProgramHookedInt2f)
{
    LabPc& p = pc();
    install();
    FarPtr copy_entry = p.machine.vector(0x2F);
    FarPtr foreign =
        p.machine.install_native([copy_entry](Machine& m, CpuRegs& r) { m.jump(r, copy_entry); }, "foreign tsr");
    p.machine.set_vector(0x2F, foreign);
    WorldState before = WorldState::of(p);

    ProgramRun u = run("/u");
    EXPECT_EQ(u.output, text::hooked);
    EXPECT_EQ(u.exit_code, 1);
    expect_unchanged(before, p);
    expect_f_served(p, srv_mac);

    // With the other program gone the unload works.
    p.machine.set_vector(0x2F, copy_entry);
    EXPECT_EQ(run("/u").output, text::unloaded);
}

// A program on a lower id that answers the install check with our words
// but knows nothing of the unload query: the scan finds it first, and the
// query on its id gets no answer.
BUILD_TEST_F(Lifecycle, UnloadWhenTheCopyDoesNotAnswer)
{
    LabPc& p = pc();
    install();
    p.dos.multiplex().set_owner(0xC0, {0xFF, mux_ident_1, mux_ident_2});
    WorldState before = WorldState::of(p);
    ProgramRun u = run("/u");
    EXPECT_EQ(u.output, text::tsr_silent);
    EXPECT_EQ(u.exit_code, 1);
    expect_unchanged(before, p);
    expect_f_served(p, srv_mac);
}

// Discovery: the broadcast query is answered by a server whose address the
// command line never named; the report and every later query use it.
BUILD_TEST_F(Lifecycle, DiscoveryTakesTheAnsweringServersAddress)
{
    const MacAddr found{0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
    options.server_mac = found;
    LabPc& p = pc();
    p.server.expect(fn_diskinfo)
        .check([](const Query& q) {
            EXPECT_EQ(q.dst(), mac_broadcast);
            EXPECT_EQ(q.drive(), 3) << "server drive of the lowest mapped local drive (E: -> D:)";
            EXPECT_EQ(q.seq(), 1);
            EXPECT_TRUE(q.payload().empty());
        })
        .reply(Reply::ok({1, 0, 2, 0, 3, 0}));
    ProgramRun r = install(":: C-F D-E");
    EXPECT_EQ(r.output,
              text::report_head(options.client_mac, 0x60) + text::report_line('E', 'D', found) +
                  text::report_line('F', 'C', found));
    expect_f_served(p, found);
}

// What the installation left in the UnloadRecord, read the way the unloader
// reads it: through the far pointer of the multiplex call AL=01h.
BUILD_TEST_F(Lifecycle, UnloadRecordHoldsWhatTheUnloaderNeeds)
{
    LabPc& p = pc();
    FarPtr prev = p.machine.vector(0x2F);
    ProgramRun r = install("02:5a:3c:81:e7:4d C-F A-Z /q");
    CpuRegs q;
    q.ss = Machine::native_stack_seg;
    q.sp = Machine::native_stack_top;
    q.ax = 0xFF01; // the highest free id: nothing else owns one
    q.cx = mux_ident_1;
    p.machine.interrupt(0x2F, q);
    ASSERT_EQ(q.ax, 0);
    FarPtr rec{q.cx, q.bx};
    Memory& mem = p.machine.mem;
    EXPECT_EQ(mem.r16(far_add(rec, 0)), prev.seg) << "segment first";
    EXPECT_EQ(mem.r16(far_add(rec, 2)), prev.off);
    EXPECT_EQ(mem.r16(far_add(rec, 4)), r.psp);
    ASSERT_EQ(p.pd.handles().size(), 1u);
    EXPECT_EQ(mem.r16(far_add(rec, 6)), p.pd.handles()[0].id);
    EXPECT_EQ(mem.r8(far_add(rec, 8)), 0x60);
    for (uint8_t d = 0; d < drive_count; ++d) {
        uint8_t want = d == 5 ? 2 : d == 25 ? 0 : drive_unmapped;
        EXPECT_EQ(mem.r8(far_add(rec, static_cast<uint16_t>(9 + d))), want) << "drive " << char('A' + d);
    }
    EXPECT_EQ(q.bx, static_cast<uint16_t>(options.dos.mem_top - 219)) << "the block from the top of memory";
}

} // namespace
