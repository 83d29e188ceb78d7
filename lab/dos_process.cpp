// Processes of the lab DOS: building one as EXEC does for a .COM program,
// and ending one as AH=4Ch and AH=31h do; see dos_kernel.h.
#include "lab/dos_kernel.h"

#include <algorithm>
#include <cctype>

#include "state/dos_layout.h"
#include "wire/payloads.h"

namespace {
// The smallest block a program can live in: its PSP and a little code.
constexpr uint16_t min_program_paras = 0x11;
// AH=31h never keeps less than the PSP.
constexpr uint16_t min_keep_paras = 6;
constexpr uint8_t jft_initial[5] = {0x01, 0x01, 0x01, 0x00, 0x02}; // CON CON CON AUX PRN
constexpr uint8_t jft_len = 20;

// Gives the MCB name: "C:\bin\longname1.com" becomes "LONGNAME", cut at the first dot and then to
// the eight characters an MCB holds. A path without a dot or a directory is used whole.
std::string base_name(const std::string& path)
{
    size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name.substr(0, 8);
}
} // namespace

// The block belongs to the current process, the parent, until create_process hands it to the
// child, whose PSP does not exist yet.
uint16_t DosKernel::build_environment(const std::string& program_path)
{
    std::vector<uint8_t> env;
    for (const auto& s : cfg_.environment) {
        env.insert(env.end(), s.begin(), s.end());
        env.push_back(0);
    }
    env.push_back(0);
    env.push_back(1); // one string follows: the program's path
    env.push_back(0);
    env.insert(env.end(), program_path.begin(), program_path.end());
    env.push_back(0);
    // Rounds up to whole paragraphs: 33 bytes take 3.
    uint16_t paras = static_cast<uint16_t>((env.size() + 15) / 16);
    // The fit is fixed at first fit, but the upper-memory bits of the strategy still apply through
    // allocate().
    MemResult r = allocate(paras, current_psp(), AllocStrategy::first_fit);
    if (r.error) throw LabFault("lab DOS: no memory for an environment");
    m_.mem.write(FarPtr{0, r.seg}, env.data(), env.size());
    return r.seg;
}

void DosKernel::build_psp(const ProcessInfo& p, uint16_t parent, const std::string& tail)
{
    Memory& mem = m_.mem;
    FarPtr psp{0, p.psp};
    for (uint16_t i = 0; i < psp_size; ++i) mem.w8(far_add(psp, i), 0);
    mem.w8(far_add(psp, psp_int20), 0xCD);
    mem.w8(far_add(psp, psp_int20 + 1), 0x20);
    // The first segment past the block: a PSP at 1000h with 100h paragraphs gives 1100h.
    mem.w16(far_add(psp, psp_mem_top), static_cast<uint16_t>(p.psp + p.paras));
    mem.wfar(far_add(psp, psp_terminate), m_.vector(0x22));
    mem.wfar(far_add(psp, psp_break), m_.vector(0x23));
    mem.wfar(far_add(psp, psp_crit_err), m_.vector(0x24));
    mem.w16(far_add(psp, psp_parent), parent);
    // The first five handles are open; the other fifteen are FFh, meaning closed.
    for (uint8_t i = 0; i < jft_len; ++i)
        mem.w8(far_add(psp, psp_jft + i), i < sizeof jft_initial ? jft_initial[i] : 0xFF);
    mem.w16(far_add(psp, psp_env_seg), p.env);
    mem.w16(far_add(psp, psp_jft_size), jft_len);
    mem.wfar(far_add(psp, psp_jft_ptr), FarPtr{psp_jft, p.psp});
    mem.wfar(far_add(psp, psp_prev_psp), FarPtr{0xFFFF, 0xFFFF});
    const uint8_t dos_call[3] = {0xCD, 0x21, 0xCB}; // INT 21h; RETF
    mem.write(far_add(psp, psp_dos_call), dos_call, sizeof dos_call);
    // Starts at 1 because byte 0 of an FCB is the drive, left at 0 for the default drive.
    for (uint16_t fcb : {psp_fcb1, psp_fcb2})
        for (uint8_t i = 1; i <= fcb_name_len; ++i) mem.w8(far_add(psp, fcb + i), ' ');
    // A longer tail is cut at 126 characters, which puts the CR at 81h + 7Eh = FFh, the last byte
    // of the PSP. The length byte does not count the CR.
    size_t n = std::min<size_t>(tail.size(), psp_tail_max);
    mem.w8(far_add(psp, psp_cmd_tail), static_cast<uint8_t>(n));
    mem.write(far_add(psp, psp_cmd_tail + 1), tail.data(), n);
    mem.w8(far_add(psp, static_cast<uint16_t>(psp_cmd_tail + 1 + n)), '\r');
}

ProcessInfo DosKernel::create_process(const std::string& program_path, const std::string& tail)
{
    uint16_t parent = current_psp();
    ProcessInfo p;
    // The environment must come first: the program then takes the largest free block, which could
    // leave no room for it.
    p.env = build_environment(program_path);
    // A .COM program is given the largest free block; loaded high (upper
    // memory first), the largest UMB when one can hold a program.
    ArenaPart part = cfg_.flavour == DosFlavour::msdos ? ArenaPart::low : ArenaPart::chain;
    // If no UMB is big enough, the program goes to the default part even under the upper-only
    // strategy, unlike in allocate().
    if (upper_first() && arena_.largest_free(ArenaPart::high) >= min_program_paras) part = ArenaPart::high;
    p.paras = arena_.largest_free(part);
    MemResult r = p.paras >= min_program_paras ? arena_.allocate(p.paras, parent, AllocStrategy::best_fit, part)
                                               : MemResult{err_no_memory, 0, 0};
    if (r.error) {
        // The environment still belongs to the parent here, so it would stay allocated after the
        // failed load.
        arena_.free(p.env);
        throw LabFault("lab DOS: not enough memory to load a program");
    }
    p.psp = r.seg;
    // From here on end_process finds both blocks under the child's PSP and can free them together.
    arena_.set_owner(p.env, p.psp);
    arena_.set_owner(p.psp, p.psp);
    arena_.set_name(p.psp, base_name(program_path));
    build_psp(p, parent, tail);
    set_current_psp(p.psp);
    set_dta(FarPtr{psp_cmd_tail, p.psp});
    return p;
}

// Control never returns to the caller. A resident process keeps its environment and at least 6
// paragraphs; otherwise every block it owns is freed.
void DosKernel::end_process(uint8_t code, bool resident, uint16_t keep_paras)
{
    uint16_t psp = current_psp();
    if (resident) {
        keep_paras = std::max(keep_paras, min_keep_paras);
        arena_.resize(psp, keep_paras);
    } else {
        for (const auto& b : arena_.owned_by(psp)) arena_.free(b.seg);
    }
    // Read after the block has been freed or shrunk, so the arena must leave the PSP's bytes in
    // place.
    uint16_t parent = m_.mem.r16(FarPtr{psp_parent, psp});
    set_current_psp(parent);
    // The parent gets the default DTA in its own PSP, not one it had set before. This is done
    // before the throw, so whoever catches ProcessEnd finds the parent current.
    set_dta(FarPtr{psp_cmd_tail, parent});
    throw ProcessEnd{psp, code, resident, keep_paras};
}
