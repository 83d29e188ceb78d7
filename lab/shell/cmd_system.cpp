// VARDEL (the DOS program itself, with its real command line), MEM (who
// holds the lab PC's conventional memory, in the layout of DOS's MEM /C, so
// the resident footprint shows) and VER.
#include <algorithm>
#include <cstdio>
#include <map>

#include "lab/shell/shell.h"
#include "lab/shell/shell_text.h"
#include "state/dos_layout.h"

namespace {

// The handlers here start the DOS program and report on the lab DOS. VARDEL rebuilds the command
// tail and passes it to c.program with the session. MEM takes one snapshot of the memory arena,
// adds up its blocks by owner name and prints the sums; VER prints the configured DOS flavour and
// version. They reach everything through ShellContext and keep no state between calls.
constexpr uint32_t para_bytes = 16;

bool vardel(ShellContext& c, const CommandArgs& a)
{
    std::string tail;
    // Every word gets a space in front, as in a DOS command tail: two words A and B give " A B",
    // and no words give an empty tail.
    for (const std::string& w : a) tail += " " + w;
    ProgramRun r = c.program.run(c.s, tail);
    return r.exit_code == 0;
}

// An owner is a PSP segment, so the program's name is found on the block that starts at that
// segment. Without a name there, the segment itself is shown, such as "PSP 1234h".
std::string owner_name(const std::vector<McbInfo>& blocks, uint16_t owner, const std::string& dos_name)
{
    if (owner == mcb_owner_dos) return dos_name;
    for (const McbInfo& b : blocks)
        if (b.seg == owner && !b.name.empty()) return b.name;
    char hex[16];
    snprintf(hex, sizeof hex, "%04Xh", owner);
    return std::string("PSP ") + hex;
}

void mem_row(ShellContext& c, const std::string& name, uint64_t bytes)
{
    char b[96];
    // The same amount three ways: 4096 bytes print as 4096, 4.0K and 1000 in hex.
    snprintf(b, sizeof b, "  %-10s %10llu   (%5.1fK) %12llX", name.c_str(), static_cast<unsigned long long>(bytes),
             static_cast<double>(bytes) / 1024, static_cast<unsigned long long>(bytes));
    c.out.line(b);
}

bool mem(ShellContext& c, const CommandArgs&)
{
    McbArena& arena = c.s.dos.arena();
    const std::vector<McbInfo> blocks = arena.blocks();
    const bool freedos = c.s.dos.config().flavour == DosFlavour::freedos;
    const std::string dos_name = freedos ? "FREEDOS" : "MSDOS";
    // Each program's blocks (with their MCB paragraph), in the order met.
    std::vector<std::pair<std::string, uint64_t>> rows{{dos_name, uint64_t(arena.first_mcb()) * para_bytes}};
    uint64_t free_bytes = 0;
    const uint16_t shell_psp = blocks.empty() ? 0 : blocks.front().owner;
    // The environment segment is read from the shell's PSP in guest memory; with no blocks there
    // is no PSP to read, and zero stands in.
    const uint16_t shell_env = shell_psp ? c.s.machine.mem.r16(FarPtr{psp_env_seg, shell_psp}) : 0;
    for (const McbInfo& b : blocks) {
        // The MCB takes one paragraph in front of its block, so a block of 15 paragraphs counts as
        // 256 bytes.
        uint64_t bytes = (uint64_t(b.paras) + 1) * para_bytes;
        if (b.owner == mcb_owner_free) {
            free_bytes += bytes;
            continue;
        }
        std::string n = owner_name(blocks, b.owner, dos_name);
        // The first process is the shell; a block of its that is neither its
        // PSP nor its environment is the lab DOS's buffer for file calls.
        if (b.owner == shell_psp && b.seg != shell_psp && b.seg != shell_env) n = "LAB I/O";
        // Rows are matched by name, not by owner, so two programs with the same name share one
        // row.
        auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.first == n; });
        if (it == rows.end())
            rows.push_back({n, bytes});
        else
            it->second += bytes;
    }
    c.out.line();
    c.out.line("Conventional Memory :");
    c.out.line();
    c.out.line("  Name           Size in Decimal       Size in Hex");
    c.out.line("  ----------  ---------------------   -----------");
    for (const auto& [n, bytes] : rows) mem_row(c, n, bytes);
    mem_row(c, "FREE", free_bytes);
    c.out.line();
    char b[96];
    // This is the largest single free block, which can be less than the FREE row when free memory
    // is split up.
    uint64_t largest = uint64_t(arena.largest_free()) * para_bytes;
    snprintf(b, sizeof b, "Largest executable program size : %8llu   (%.1fK)", static_cast<unsigned long long>(largest),
             static_cast<double>(largest) / 1024);
    c.out.line(b);
    return true;
}

bool ver(ShellContext& c, const CommandArgs&)
{
    const DosConfig& d = c.s.dos.config();
    char b[96];
    if (d.flavour == DosFlavour::freedos)
        snprintf(b, sizeof b, "FreeDOS kernel (reports DOS version %u.%02u)", d.version_major, d.version_minor);
    else
        snprintf(b, sizeof b, "MS-DOS Version %u.%02u", d.version_major, d.version_minor);
    c.out.line();
    c.out.line(b);
    c.out.line("Lab PC: " + c.program.describe() + "; server: " + c.s.server_text());
    return true;
}

} // namespace

void register_system_commands(std::map<std::string, CommandFn>& t)
{
    t["VARDEL"] = vardel;
    t["VARDEL.COM"] = vardel;
    t["MEM"] = mem;
    t["VER"] = ver;
}
