// Installation as a user sees it: each failure row with its message, exit
// code 1 and the outside world exactly as before (IVT, CDS, memory arena,
// packet driver handles, allocation strategy); the report text; the memory
// a successful installation keeps; the choice of packet driver.
#include <gtest/gtest.h>

#include "lab_state.h"
#include "state/multiplex.h"
#include "wire/frame.h"

namespace {

constexpr char srv_arg[] = "02:5a:3c:81:e7:4d";
const MacAddr srv_mac{0x02, 0x5A, 0x3C, 0x81, 0xE7, 0x4D};

struct FailureRow {
    const char* name;
    std::string args;
    const std::string& message;
    std::function<void(LabPcOptions&)> configure = {};
    std::function<void(LabPc&, ProgramBackend&)> prepare = {};
    std::function<void(LabPc&, ProgramBackend&, uint16_t psp)> before_main = {};
};

const std::string with_srv(const char* rest) { return std::string(srv_arg) + " " + rest; }

std::vector<FailureRow> failure_rows()
{
    return {
        // clang-format off
        {"NoArguments", "", text::usage},
        {"UsageDespiteQuiet", "/q C-F", text::usage},
        {"BadPair", with_srv("C-F D-F"), text::usage},
        {"Dos4", with_srv("C-F"), text::dos_version, [](LabPcOptions& o) { o.dos.version_major = 4; }},
        {"TrueVersionUnsupported", with_srv("C-F"), text::dos_version,
         [](LabPcOptions& o) { o.dos.true_version_supported = false; }},
        {"Dos4BeforeUnload", "/u", text::dos_version, [](LabPcOptions& o) { o.dos.version_major = 4; }},
        {"RedirectorForbidden", with_srv("C-F"), text::forbidden, {},
         [](LabPc& pc, ProgramBackend&) { pc.dos.multiplex().answer_1100 = 0x0001; }},
        {"RedirectorForbiddenBeforeUnload", "/u", text::forbidden, {},
         [](LabPc& pc, ProgramBackend&) { pc.dos.multiplex().answer_1100 = 0x0001; }},
        {"AlreadyInstalled", with_srv("C-G"), text::already, {},
         [](LabPc& pc, ProgramBackend& b) { ASSERT_TRUE(b.run(pc, with_srv("C-F /q")).resident); }},
        {"NoFreeMultiplexId", with_srv("C-F"), text::no_mux, {},
         [](LabPc& pc, ProgramBackend&) {
             for (int id = 0xC0; id <= 0xFF; ++id) pc.dos.multiplex().set_owner(static_cast<uint8_t>(id), {0xFF, 0x1234, 0x5678});
         }},
        {"BeyondLastdrive", with_srv("C-D C-F"), text::lastdrive, [](LabPcOptions& o) { o.dos.lastdrive = 5; }},
        {"NoCdsArray", with_srv("C-F"), text::lastdrive, [](LabPcOptions& o) { o.dos.no_cds_array = true; }},
        {"LocalDisk", with_srv("C-F C-C"), text::in_use},
        {"OtherRedirectorsDrive", with_srv("C-F"), text::in_use, {},
         [](LabPc& pc, ProgramBackend&) { pc.machine.mem.w16(far_add(pc.dos.cds(5), cds_flags), cds_flags_ours); }},
        {"InUseReportedBeforeLastdrive", with_srv("C-C C-F"), text::in_use, [](LabPcOptions& o) { o.dos.lastdrive = 5; }},
        {"NoMemoryForTheBlock", with_srv("C-F"), text::alloc, {}, {},
         [](LabPc& pc, ProgramBackend&, uint16_t) { hog_memory(pc); }},
        {"EntrySignatureWrong", with_srv("C-F"), text::relocation, {}, {},
         [](LabPc& pc, ProgramBackend& b, uint16_t psp) {
             pc.machine.mem.w8(FarPtr{static_cast<uint16_t>(b.redir_entry_offset() + 0x18), psp}, 'X');
         }},
        {"UpcallSignatureWrong", with_srv("C-F"), text::relocation, {}, {},
         [](LabPc& pc, ProgramBackend& b, uint16_t psp) {
             pc.machine.mem.w8(FarPtr{static_cast<uint16_t>(b.rx_upcall_offset() + 0x06), psp}, 'X');
         }},
        {"NoDriverAtRequestedInt", with_srv("C-F /p=7F"), text::pktdrv},
        {"NoDriverInScanRange", with_srv("C-F"), text::pktdrv, [](LabPcOptions& o) { o.pd_int = 0x81; }},
        {"DriverBelowScanRange", with_srv("C-F"), text::pktdrv, [](LabPcOptions& o) { o.pd_int = 0x5F; }},
        {"DriverRefusesHandle", with_srv("C-F"), text::pktdrv, {},
         [](LabPc& pc, ProgramBackend&) { pc.pd.refuse_access = pd_err_type_inuse; }},
        {"NoDriverLoadedHighInOwnDataArea", with_srv("C-F /p=7F"), text::pktdrv,
         [](LabPcOptions& o) { with_umbs(o, DosFlavour::msdos); }, [](LabPc& pc, ProgramBackend&) { pc.dos.load_high(); },
         [](LabPc& pc, ProgramBackend&, uint16_t) { hog_memory(pc); }},
        {"NoServerAnswers", ":: C-F", text::no_server, {},
         [](LabPc& pc, ProgramBackend&) { pc.server.expect(fn_diskinfo).times(5); }},
        {"DiscoveryReplyOfWrongSize", ":: C-F", text::no_server, {},
         [](LabPc& pc, ProgramBackend&) { pc.server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3})); }},
        // clang-format on
    };
}

class InstallFailure : public LabRun {
public:
    using LabRun::LabRun;
};

BUILD_TEST_F(InstallFailure, EveryRowPrintsItsMessageAndLeavesNothingBehind)
{
    for (const FailureRow& row : failure_rows()) {
        SCOPED_TRACE(row.name);
        lab.reset();
        options = default_options();
        if (row.configure) row.configure(options);
        LabPc& p = pc();
        if (row.prepare) row.prepare(p, backend());
        WorldState before = WorldState::of(p);
        std::function<void(uint16_t)> hook;
        if (row.before_main) hook = [&](uint16_t psp) { row.before_main(p, backend(), psp); };
        ProgramRun r = run(row.args, hook);
        EXPECT_EQ(r.output, row.message);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(r.resident);
        expect_unchanged(before, p);
        EXPECT_TRUE(p.server.problems().empty());
    }
}

// The discovery failure opened a handle before it gave up: the query went
// out, so the handle that is gone now was really released.
BUILD_TEST_F(InstallFailure, DiscoveryFailureReleasesTheHandleItOpened)
{
    pc().server.expect(fn_diskinfo).times(5);
    ProgramRun r = run(":: C-F");
    EXPECT_EQ(r.output, text::no_server);
    ASSERT_EQ(pc().server.queries().size(), 5u);
    EXPECT_EQ(pc().server.queries()[0].dst(), mac_broadcast);
    EXPECT_TRUE(pc().pd.handles().empty());
}

// After a failure behind the move into the block, the run goes back into
// its own data area before it gives the block back: from the free on, no
// byte of the block is written and the exit runs on the program's own
// stack and data segment. The block is filled with a pattern as the free
// is asked for; the exit call must find it untouched.
BUILD_TEST_F(InstallFailure, FailureBehindTheMoveNeverTouchesTheFreedBlock)
{
    struct Row {
        const char* name;
        const char* args;
        std::function<void(LabPc&)> prepare;
        std::function<void(LabPc&, ProgramBackend&, uint16_t)> before_main;
    };
    const Row rows[] = {
        // clang-format off
        {"Relocation", "02:5a:3c:81:e7:4d C-F", {},
         [](LabPc& pc, ProgramBackend& b, uint16_t psp) {
             pc.machine.mem.w8(FarPtr{static_cast<uint16_t>(b.rx_upcall_offset() + 0x03), psp}, '!');
         }},
        {"PacketDriver", "02:5a:3c:81:e7:4d C-F /p=7F", {}, {}},
        {"Discovery", ":: C-F", [](LabPc& pc) { pc.server.expect(fn_diskinfo).times(5); }, {}},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lab.reset();
        LabPc& p = pc();
        if (row.prepare) row.prepare(p);
        const uint16_t block = static_cast<uint16_t>(options.dos.mem_top - 219);
        const uint32_t block_at = static_cast<uint32_t>(block) * 16;
        bool freed = false, exited = false;
        FarPtr dos = p.machine.vector(0x21);
        FarPtr spy = p.machine.install_native(
            [&, dos](Machine& m, CpuRegs& r) {
                if (r.ah() == 0x49 && r.es == block) {
                    EXPECT_NE(r.ss, block) << "freeing the block while running on it";
                    for (uint32_t i = 0; i < 219 * 16; ++i) m.mem.at(block_at + i) = 0xA5;
                    freed = true;
                }
                if (r.ah() == 0x4C && freed) {
                    exited = true;
                    EXPECT_NE(r.ss, block);
                    EXPECT_NE(r.ds, block);
                    uint32_t touched = 0;
                    for (uint32_t i = 0; i < 219 * 16; ++i) touched += m.mem.at(block_at + i) != 0xA5;
                    EXPECT_EQ(touched, 0u) << "bytes of the freed block written";
                }
                m.jump(r, dos);
            },
            "free/exit watch");
        p.machine.set_vector(0x21, spy);
        std::function<void(uint16_t)> hook;
        if (row.before_main) hook = [&](uint16_t psp) { row.before_main(p, backend(), psp); };
        ProgramRun r = run(row.args, hook);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(freed);
        EXPECT_TRUE(exited);
        p.machine.set_vector(0x21, dos);
    }
}

class Install : public LabRun {
public:
    using LabRun::LabRun;

protected:
    void expect_resident(const ProgramRun& r)
    {
        EXPECT_TRUE(r.resident);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.kept_paras, keep_paras());
    }
};

BUILD_TEST_F(Install, ReportForOwnMacOnInt60)
{
    ProgramRun r = run(with_srv("C-F"));
    expect_resident(r);
    EXPECT_EQ(r.output,
              "Vardel v0.8.2 installed (local MAC 00:11:22:AA:BB:CC, pktdrvr at INT 60)\r\n"
              " F: -> [C:] on 02:5A:3C:81:E7:4D\r\n");
}

BUILD_TEST_F(Install, ReportListsMappingsByLocalDrive)
{
    options.pd_int = 0x7E;
    options.client_mac = {0xDE, 0xAD, 0x0B, 0xEE, 0xF0, 0x0D};
    ProgramRun r = run(with_srv("E-Z C-G /p=7e A-F"));
    expect_resident(r);
    EXPECT_EQ(r.output,
              text::report_head(options.client_mac, 0x7E) + text::report_line('F', 'A', srv_mac) +
                  text::report_line('G', 'C', srv_mac) + text::report_line('Z', 'E', srv_mac));
}

BUILD_TEST_F(Install, QuietPrintsNothing)
{
    ProgramRun r = run(with_srv("C-F /q"));
    expect_resident(r);
    EXPECT_EQ(r.output, "");
}

// The whole resident footprint: the PSP block shrunk to the counted
// paragraphs and the 219-paragraph block from the top of memory; the
// environment and everything else given back.
BUILD_TEST_F(Install, KeepsExactlyThePspBlockAndTheTopBlock)
{
    LabPc& p = pc();
    WorldState before = WorldState::of(p);
    ProgramRun r = run(with_srv("C-F /q"));
    expect_resident(r);
    std::vector<OwnedBlock> want = before.blocks;
    want.push_back({r.psp, keep_paras(), r.psp});
    uint16_t top = static_cast<uint16_t>(options.dos.mem_top - 219);
    want.push_back({top, 219, r.psp});
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.seg < b.seg; });
    EXPECT_EQ(WorldState::of(p).blocks, want);
    EXPECT_EQ(p.dos.strategy(), before.strategy) << "allocation strategy not restored";
    EXPECT_TRUE(p.dos.arena().intact());
}

BUILD_TEST_F(Install, HooksInt2fAndActivatesTheDrives)
{
    LabPc& p = pc();
    ProgramRun r = run(with_srv("C-F D-G /q"));
    expect_resident(r);
    EXPECT_EQ(p.machine.vector(0x2F).seg, r.psp);
    EXPECT_EQ(p.machine.vector(0x2F).off, backend().redir_entry_offset());
    for (uint8_t d : {5, 6}) {
        EXPECT_EQ(cds_flags_of(p, d), cds_flags_ours);
        EXPECT_EQ(cds_path_of(p, d), std::string(1, char('A' + d)) + ":\\");
    }
    EXPECT_EQ(cds_flags_of(p, 7), 0) << "H: was not asked for";
    ASSERT_EQ(p.pd.handles().size(), 1u);
    EXPECT_EQ(p.pd.handles()[0].receiver.seg, r.psp);
    EXPECT_EQ(p.pd.handles()[0].receiver.off, backend().rx_upcall_offset());
    EXPECT_EQ(p.pd.handles()[0].type, (std::vector<uint8_t>{0x88, 0xB5}));
}

// Only AX = 0001h as a whole forbids a redirector.
BUILD_TEST_F(Install, OtherAnswersToTheRedirectorCheckAllowIt)
{
    for (uint16_t ax : {0x00FF, 0x0101, 0x1100}) {
        SCOPED_TRACE(ax);
        lab.reset();
        pc().dos.multiplex().answer_1100 = ax;
        expect_resident(run(with_srv("C-F /q")));
    }
}

// The highest free multiplex id is taken; the copy answers on it.
BUILD_TEST_F(Install, TakesTheHighestFreeMultiplexId)
{
    LabPc& p = pc();
    for (int id = 0xC6; id <= 0xFF; ++id) p.dos.multiplex().set_owner(static_cast<uint8_t>(id), {0x01, 0, 0});
    p.dos.multiplex().set_owner(0xC2, {0xFF, 0x1234, 0x5678});
    expect_resident(run(with_srv("C-F /q")));
    CpuRegs r;
    r.ss = Machine::native_stack_seg;
    r.sp = Machine::native_stack_top;
    r.ax = 0xC500;
    p.machine.interrupt(0x2F, r);
    EXPECT_EQ(r.ax, 0xC5FF);
    EXPECT_EQ(r.bx, mux_ident_1);
    EXPECT_EQ(r.cx, mux_ident_2);
}

struct ExtraDriver {
    ExtraDriver(LabPc& pc, uint8_t n) : pd(pc.machine, link.a(), n, MacAddr{0x02, 0, 0, 0, 0, n}) {}
    LinkPair link;
    PacketDriver pd;
};

BUILD_TEST_F(Install, FirstDriverOfTheScanWins)
{
    options.pd_int = 0x62;
    ExtraDriver at60(pc(), 0x60);
    ProgramRun r = run(with_srv("C-F"));
    expect_resident(r);
    EXPECT_EQ(r.output.substr(0, r.output.find("\r\n") + 2), text::report_head(at60.pd.mac(), 0x60));
    EXPECT_EQ(at60.pd.handles().size(), 1u);
    EXPECT_TRUE(pc().pd.handles().empty());
}

BUILD_TEST_F(Install, DriverRefusingTheHandleIsPassedOver)
{
    options.pd_int = 0x61;
    pc().pd.refuse_access = pd_err_no_space;
    ExtraDriver at62(pc(), 0x62);
    ProgramRun r = run(with_srv("C-F"));
    expect_resident(r);
    EXPECT_EQ(r.output.substr(0, r.output.find("\r\n") + 2), text::report_head(at62.pd.mac(), 0x62));
}

BUILD_TEST_F(Install, RequestedDriverOnly)
{
    options.pd_int = 0x61;
    pc().pd.refuse_access = pd_err_no_space;
    ExtraDriver at62(pc(), 0x62);
    WorldState before = WorldState::of(pc());
    ProgramRun r = run(with_srv("C-F /p=61"));
    EXPECT_EQ(r.output, text::pktdrv);
    EXPECT_EQ(r.exit_code, 1);
    expect_unchanged(before, pc());
    EXPECT_TRUE(at62.pd.handles().empty());
}

// A signature only counts in upper case, exactly 3 bytes into the handler.
BUILD_TEST_F(Install, SignatureMustBeExact)
{
    LabPc& p = pc();
    FarPtr entry = p.pd.entry();
    for (auto spoil : {std::function<void()>([&] { p.machine.mem.w8(far_add(entry, 3), 'p'); }),
                       std::function<void()>([&] { p.machine.set_vector(0x60, far_add(entry, 1)); }),
                       std::function<void()>([&] { p.machine.mem.w8(far_add(entry, 10), 'r'); })}) {
        std::vector<uint8_t> saved(16);
        p.machine.mem.read(entry, saved.data(), saved.size());
        FarPtr vec = p.machine.vector(0x60);
        spoil();
        EXPECT_EQ(run(with_srv("C-F")).output, text::pktdrv);
        p.machine.mem.write(entry, saved.data(), saved.size());
        p.machine.set_vector(0x60, vec);
    }
    // The byte behind the eight is not looked at.
    p.machine.mem.w8(far_add(entry, 11), 'X');
    expect_resident(run(with_srv("C-F /q")));
}

// Queries carry version 82h (checksums on) unless /n asks for 02h.
BUILD_TEST_F(Install, ChecksumOptionSetsTheVersionByte)
{
    for (auto [args, ver] : {std::pair{":: C-F /q", 0x82}, std::pair{":: C-F /q /n", 0x02}}) {
        SCOPED_TRACE(args);
        lab.reset();
        pc().server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3, 0}));
        expect_resident(run(args));
        ASSERT_EQ(pc().server.queries().size(), 1u);
        EXPECT_EQ(pc().server.queries()[0].ver(), ver);
        if (ver == 0x02)
            EXPECT_EQ(pc().server.queries()[0].csum(), 0);
        else
            EXPECT_EQ(pc().server.queries()[0].csum(), pc().server.queries()[0].computed_csum());
    }
}

// Every query names DOS's active code page in its first reserved bytes,
// and zero where DOS does not answer the code-page call.
BUILD_TEST_F(Install, QueriesNameTheActiveCodePage)
{
    struct Row {
        const lab::KernelUpcase* national;
        bool call_answered;
        uint16_t page;
    } rows[] = {{nullptr, true, 437}, {&lab::upcase_msdos8_857, true, 857}, {&lab::upcase_msdos8_866, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        options.dos.national = row.national;
        options.dos.code_page_call = row.call_answered;
        lab.reset();
        pc().server.expect(fn_diskinfo).reply(Reply::ok({1, 0, 2, 0, 3, 0}));
        expect_resident(run(":: C-F /q"));
        ASSERT_EQ(pc().server.queries().size(), 1u);
        EXPECT_EQ(pc().server.queries()[0].code_page(), row.page);
        EXPECT_TRUE(pc().server.queries()[0].reserved_clear());
    }
}

// Loaded high on a machine with upper memory, the program keeps nothing in
// conventional memory: its PSP block and the resident block both lie in
// the UMBs, on either kernel (MS-DOS keeps a plain last fit to conventional
// memory even with the UMBs linked, so the block must be asked for in upper
// memory), and the strategy and the link state are as the run found them.
// When no other UMB can hold the block, the program's own data area at the
// end of its block becomes the block, whatever conventional memory is free.
// A run that was not loaded high takes the block as without UMBs.
enum class BlockAt : uint8_t { umb_top, own_data_area, conventional_top };

struct HighRow {
    const char* name;
    DosFlavour flavour;
    bool loaded_high;
    bool unlinked_before_main; // the run finds the UMBs unlinked
    bool upper_full;           // no UMB left beside the program
    bool low_full;             // nor any conventional memory
    BlockAt at;
};

class InstallHigh : public LabRun {
public:
    using LabRun::LabRun;
};

BUILD_TEST_F(InstallHigh, BlockFollowsTheProgramIntoUpperMemory)
{
    const HighRow rows[] = {
        // clang-format off
        {"MsdosLoadedHigh", DosFlavour::msdos, true, false, false, false, BlockAt::umb_top},
        {"FreedosLoadedHigh", DosFlavour::freedos, true, false, false, false, BlockAt::umb_top},
        {"MsdosUnlinkedAgain", DosFlavour::msdos, true, true, false, false, BlockAt::umb_top},
        {"MsdosNoRoomBeside", DosFlavour::msdos, true, false, true, false, BlockAt::own_data_area},
        {"FreedosNoRoomBeside", DosFlavour::freedos, true, false, true, false, BlockAt::own_data_area},
        {"MsdosNoRoomAnywhere", DosFlavour::msdos, true, true, true, true, BlockAt::own_data_area},
        {"MsdosLoadedLow", DosFlavour::msdos, false, false, false, false, BlockAt::conventional_top},
        // clang-format on
    };
    for (const HighRow& row : rows) {
        SCOPED_TRACE(row.name);
        lab.reset();
        options = default_options();
        with_umbs(options, row.flavour);
        LabPc& p = pc();
        if (row.loaded_high) p.dos.load_high();
        WorldState before;
        std::vector<uint8_t> data_area(resident_block_size);
        uint16_t data_seg = 0;
        ProgramRun r = run(with_srv("C-F /q"), [&](uint16_t psp) {
            if (row.unlinked_before_main) p.dos.arena().set_upper_linked(false);
            if (row.low_full) hog_memory(p);
            if (row.upper_full)
                while (uint16_t n = p.dos.arena().largest_free(ArenaPart::high))
                    p.dos.arena().allocate(n, hog_owner, AllocStrategy::first_fit, ArenaPart::high);
            before = WorldState::of(p);
            // The start-up left the data area at the end of the program's block.
            for (const McbInfo& b : p.dos.arena().owned_by(psp))
                if (b.seg == psp) data_seg = static_cast<uint16_t>(psp + b.paras - 219);
        });
        ASSERT_TRUE(r.resident) << r.output;
        EXPECT_EQ(r.psp >= 0xA000, row.loaded_high);
        uint16_t block = row.at == BlockAt::umb_top ? static_cast<uint16_t>(umb_end - 219)
            : row.at == BlockAt::own_data_area      ? data_seg
                                                    : static_cast<uint16_t>(options.dos.mem_top - 1 - 219);
        std::vector<OwnedBlock> want = before.blocks;
        std::erase_if(want, [&](const OwnedBlock& b) { return b.owner == r.psp && b.seg != r.psp; }); // environment
        for (auto& b : want)
            if (b.seg == r.psp) b.paras = keep_paras();
        want.push_back({block, 219, r.psp});
        std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.seg < b.seg; });
        WorldState after = WorldState::of(p);
        EXPECT_EQ(after.blocks, want);
        EXPECT_EQ(after.strategy_word, before.strategy_word) << "strategy not restored";
        EXPECT_EQ(after.umbs_linked, before.umbs_linked) << "UMB link state not restored";
        EXPECT_TRUE(p.dos.arena().intact());
    }
}

} // namespace
