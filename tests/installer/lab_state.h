// Helpers the installer tests share: the lab PC a run happens on, a picture
// of everything outside the program that an installation may change (the
// interrupt vector table, the CDS array, who owns which memory block, open
// packet driver handles), and the fixed texts as a user sees them.
#pragma once
#include <gtest/gtest.h>

#include "tests/builds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab_pc.h"
#include "program_backend.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

// A block a test takes to leave DOS short of memory; never a real PSP.
constexpr uint16_t hog_owner = 0x0042;

struct OwnedBlock {
    uint16_t seg, paras, owner;
    bool operator==(const OwnedBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const OwnedBlock& b)
{
    return os << std::hex << "{seg " << b.seg << ", paras " << b.paras << ", owner " << b.owner << "}";
}

// What the installation may change outside the program.
struct WorldState {
    std::vector<uint8_t> ivt;
    std::vector<uint8_t> cds;
    std::vector<OwnedBlock> blocks; // every allocated block but the hog's
    size_t pd_handles = 0;
    AllocStrategy strategy{};
    uint8_t strategy_word = 0; // with the upper-memory bits
    bool umbs_linked = false;

    static WorldState of(LabPc& pc)
    {
        WorldState w;
        w.ivt.resize(1024);
        pc.machine.mem.read(FarPtr{0, 0}, w.ivt.data(), w.ivt.size());
        w.cds.resize(static_cast<size_t>(pc.dos.cds_entries()) * cds_entry_size);
        pc.machine.mem.read(pc.dos.cds_array(), w.cds.data(), w.cds.size());
        for (const McbInfo& b : pc.dos.arena().blocks())
            if (b.owner != mcb_owner_free && b.owner != hog_owner) w.blocks.push_back({b.seg, b.paras, b.owner});
        w.pd_handles = pc.pd.handles().size();
        w.strategy = pc.dos.strategy();
        w.strategy_word = pc.dos.strategy_word();
        w.umbs_linked = pc.dos.arena().upper_linked();
        return w;
    }
};

inline void expect_unchanged(const WorldState& before, LabPc& pc)
{
    WorldState after = WorldState::of(pc);
    EXPECT_TRUE(before.ivt == after.ivt) << "interrupt vector table changed";
    EXPECT_TRUE(before.cds == after.cds) << "CDS array changed";
    EXPECT_EQ(before.blocks, after.blocks) << "memory arena changed";
    EXPECT_EQ(before.pd_handles, after.pd_handles) << "packet driver handles changed";
    EXPECT_EQ(before.strategy, after.strategy) << "allocation strategy changed";
    EXPECT_EQ(before.strategy_word, after.strategy_word) << "upper-memory strategy bits changed";
    EXPECT_EQ(before.umbs_linked, after.umbs_linked) << "UMB link state changed";
    EXPECT_TRUE(pc.dos.arena().intact());
}

// Upper memory as a UMB provider with DOS=UMB gives it (the rig's --umb
// machine): 96 KB of UMBs from C800h.
constexpr uint16_t umb_first_mcb = 0xC800;
constexpr uint16_t umb_end = 0xE000;
inline void with_umbs(LabPcOptions& o, DosFlavour flavour)
{
    o.dos.flavour = flavour;
    o.dos.umb_first_mcb = umb_first_mcb;
    o.dos.umb_end = umb_end;
}

// Takes every free paragraph of memory, upper memory included, for hog_owner.
inline void hog_memory(LabPc& pc)
{
    for (ArenaPart part : {ArenaPart::chain, ArenaPart::high}) {
        if (part == ArenaPart::high && !pc.dos.arena().has_upper()) continue;
        while (uint16_t n = pc.dos.arena().largest_free(part))
            pc.dos.arena().allocate(n, hog_owner, AllocStrategy::first_fit, part);
    }
}

inline uint16_t cds_flags_of(LabPc& pc, uint8_t drive)
{
    return pc.machine.mem.r16(far_add(pc.dos.cds(drive), cds_flags));
}
inline std::string cds_path_of(LabPc& pc, uint8_t drive)
{
    std::string s;
    FarPtr p = pc.dos.cds(drive);
    for (uint16_t i = 0; i < cds_path_len; ++i) {
        char c = static_cast<char>(pc.machine.mem.r8(far_add(p, i)));
        if (!c) break;
        s += c;
    }
    return s;
}

// The program's texts as they must appear on the console.
namespace text {
inline const std::string usage =
    "Vardel v0.8.2\r\n"
    "A network drive for DOS, running over raw ethernet\r\n"
    "\r\n"
    "Usage: vardel SRVMAC rdrv-ldrv [rdrv2-ldrv2 ...] [options]\r\n"
    "       vardel /u\r\n"
    "\r\n"
    "Options:\r\n"
    "  /p=XX   use packet driver at interrupt XX (autodetect otherwise)\r\n"
    "  /n      disable Vardel checksums\r\n"
    "  /q      quiet mode (print nothing if loaded/unloaded successfully)\r\n"
    "  /u      unload Vardel from memory\r\n"
    "\r\n"
    "Use '::' as SRVMAC for server auto-discovery.\r\n"
    "\r\n"
    "Examples:  vardel 02:5a:3c:81:e7:4d C-F /q\r\n"
    "           vardel :: C-X D-Y E-Z /p=6F\r\n";
inline const std::string dos_version = "Unsupported DOS version! Vardel requires MS-DOS 5+.\r\n";
inline const std::string forbidden = "Redirector installation has been forbidden either by DOS or another process.\r\n";
inline const std::string already = "Vardel is already installed and cannot be loaded twice.\r\n";
inline const std::string no_mux =
    "Failed to find an available INT 2F multiplex id.\r\nYou may have loaded too many TSRs already.\r\n";
inline const std::string lastdrive =
    "Unable to activate the local drive mapping. You are either using an\r\n"
    "unsupported operating system, or your LASTDRIVE directive does not permit\r\n"
    "to define the requested drive letter (try LASTDRIVE=Z in your CONFIG.SYS).\r\n";
inline const std::string in_use =
    "The requested local drive letter is already in use. Please choose another\r\ndrive letter.\r\n";
inline const std::string alloc = "Memory alloc error!\r\n";
inline const std::string relocation = "DS/SS relocation failed.\r\n";
inline const std::string pktdrv = "Packet driver initialization failed.\r\n";
inline const std::string no_server = "No Corvane server found on the LAN (not for requested drive at least).\r\n";
inline const std::string not_loaded = "Vardel is not loaded, so it cannot be unloaded.\r\n";
inline const std::string hooked = "Vardel cannot be unloaded because another TSR hooked its interrupt handler.\r\n";
inline const std::string tsr_silent = "Communication with the TSR failed.\r\n";
inline const std::string unloaded = "Vardel unloaded successfully.\r\n";

inline std::string report_head(const MacAddr& own, uint8_t pd_int)
{
    static const char digits[] = "0123456789ABCDEF";
    return "Vardel v0.8.2 installed (local MAC " + mac_text(own) + ", pktdrvr at INT " + digits[pd_int >> 4] +
        digits[pd_int & 15] + ")\r\n";
}
inline std::string report_line(char local, char server, const MacAddr& srv)
{
    return std::string(" ") + local + ": -> [" + server + ":] on " + mac_text(srv) + "\r\n";
}
} // namespace text

// The lab PC of one test, built from options the test may change first.
class LabRun : public BuildTest {
public:
    using BuildTest::BuildTest;

protected:
    static LabPcOptions default_options()
    {
        LabPcOptions o;
        o.client_mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
        return o;
    }

    LabPcOptions options = default_options();
    std::unique_ptr<LabPc> lab;

    LabPc& pc()
    {
        if (!lab) lab = std::make_unique<LabPc>(options);
        return *lab;
    }
    ProgramBackend& backend() const { return program_backend(build()); }
    ProgramRun run(const std::string& args, const std::function<void(uint16_t)>& before_main = {})
    {
        return backend().run(pc(), args, before_main);
    }
    uint16_t keep_paras() const { return static_cast<uint16_t>((backend().resident_code_bytes() + 256 + 15) / 16); }
};
