// The lab DOS's structures and their placement in lab memory; see
// dos_kernel.h. The services are in dos_int21.cpp, processes in
// dos_process.cpp.
#include "lab/dos_kernel.h"

#include "state/dos_layout.h"

namespace {
constexpr uint16_t cds_backslash_offset = 0x4F; // word: where the root's backslash is
constexpr uint16_t cds_root_backslash = 2;
constexpr uint8_t cds_max_entries = 26; // room between the CDS array and the SFTs
// The shell that owns the lab's first process: a small environment and PSP
// block, as COMMAND.COM leaves at the bottom of memory.
constexpr uint16_t shell_block_paras = 0x100;
} // namespace

// The order matters here. The arena is set up before the shell takes its block, and setup_tables
// runs before the last two calls because it zeroes the SDA, where the current PSP and the DTA are
// stored. The parameter has been moved from, so the body reads cfg_.
DosKernel::DosKernel(Machine& m, DosConfig cfg) : m_(m), cfg_(std::move(cfg)), arena_(m.mem), mux_(m)
{
    arena_.init(cfg_.first_mcb, cfg_.mem_top);
    if (cfg_.umb_first_mcb != 0) arena_.add_upper(cfg_.umb_first_mcb, cfg_.umb_end);
    setup_tables();
    int21_ = m.install_native([this](Machine& mm, CpuRegs& r) { int21(mm, r); }, "dos int 21h");
    m.set_vector(0x21, int21_);
    // end_process throws ProcessEnd straight through this handler, so no IRET follows.
    FarPtr int20 = m.install_native([this](Machine&, CpuRegs&) { end_process(0, false, 0); }, "dos int 20h");
    m.set_vector(0x20, int20);

    // The shell process: parent of every program the lab starts.
    MemResult shell = arena_.allocate(shell_block_paras, mcb_owner_dos, AllocStrategy::first_fit);
    if (shell.error) throw LabFault("lab DOS: no memory for the shell");
    arena_.set_owner(shell.seg, shell.seg);
    arena_.set_name(shell.seg, "COMMAND");
    // The shell is its own parent, which ends the chain of parents, and has no environment block
    // (segment 0).
    build_psp(ProcessInfo{shell.seg, 0, shell_block_paras}, shell.seg, "");
    set_current_psp(shell.seg);
    set_dta(FarPtr{psp_cmd_tail, shell.seg});
}

void DosKernel::setup_tables()
{
    Memory& mem = m_.mem;
    for (uint16_t i = 0; i < dos_sft_offset; ++i) mem.w8(FarPtr{i, dos_data_seg}, 0);
    FarPtr lol = list_of_lists();
    mem.w16(FarPtr{static_cast<uint16_t>(lol.off + lol_first_mcb), lol.seg}, cfg_.first_mcb);
    mem.wfar(far_add(lol, lol_first_sft), FarPtr{dos_sft_offset, dos_data_seg});
    mem.w8(far_add(sda(), sda_current_drive), cfg_.current_drive);
    rebuild_drive_tables();
    setup_sft();
}

void DosKernel::rebuild_drive_tables()
{
    // Checked before anything is written, so a refused LASTDRIVE leaves the old tables intact.
    if (cfg_.lastdrive > cds_max_entries) throw LabFault("lab DOS: LASTDRIVE beyond Z:");
    Memory& mem = m_.mem;
    FarPtr lol = list_of_lists();
    mem.wfar(far_add(lol, lol_cds_ptr), cfg_.no_cds_array ? FarPtr{0xFFFF, 0xFFFF} : cds_array());
    mem.w8(far_add(lol, lol_lastdrive), cfg_.lastdrive);
    // Clears all 26 entries, not just the configured ones, so that lowering LASTDRIVE leaves no
    // stale drives behind.
    for (uint16_t i = 0; i < cds_max_entries * cds_entry_size; ++i) mem.w8(far_add(cds_array(), i), 0);
    for (uint8_t d = 0; d < cfg_.lastdrive; ++d) {
        FarPtr e = cds(d);
        const char root[] = {static_cast<char>('A' + d), ':', '\\', 0};
        mem.write(far_add(e, cds_path), root, sizeof root);
        // Bit 0 stands for A:, so a mask of 5 makes A: and C: local. The other drives get flags 0.
        bool local = (cfg_.local_drives >> d) & 1;
        mem.w16(far_add(e, cds_flags), local ? cds_flags_physical : 0);
        mem.w16(far_add(e, cds_backslash_offset), cds_root_backslash);
    }
}

void DosKernel::setup_sft()
{
    Memory& mem = m_.mem;
    FarPtr head{dos_sft_offset, dos_data_seg};
    uint32_t bytes = dos_sft_header + static_cast<uint32_t>(cfg_.sft_entries) * sft_entry_size;
    // The table must end within the 64K segment and, rounded up to a paragraph, no higher than the
    // first MCB. A table of 100h bytes ends at offset 1100h, segment 0210h, so the first MCB may
    // be at 0210h but not below.
    if (dos_sft_offset + bytes > 0x10000 || dos_data_seg + (dos_sft_offset + bytes + 15) / 16 > cfg_.first_mcb)
        throw LabFault("lab DOS: too many SFT entries for the kernel's data segment");
    for (uint32_t i = 0; i < bytes; ++i) mem.w8(far_add(head, static_cast<uint16_t>(i)), 0);
    // FFFF:FFFF marks this as the last table in the chain.
    mem.wfar(head, FarPtr{0xFFFF, 0xFFFF});
    mem.w16(far_add(head, 4), cfg_.sft_entries);
}

FarPtr DosKernel::cds(uint8_t drive) const
{
    return far_add(cds_array(), static_cast<uint16_t>(drive * cds_entry_size));
}

// Expects index below sft_count(); entry 0 follows the 6-byte header directly.
FarPtr DosKernel::sft_entry(uint16_t index) const
{
    return FarPtr{static_cast<uint16_t>(dos_sft_offset + dos_sft_header + index * sft_entry_size), dos_data_seg};
}

// The current PSP and the DTA are kept only in the SDA in lab memory, so a program that saves and
// restores the SDA switches them for the kernel too.
uint16_t DosKernel::current_psp() { return m_.mem.r16(far_add(sda(), sda_current_psp)); }
void DosKernel::set_current_psp(uint16_t psp) { m_.mem.w16(far_add(sda(), sda_current_psp), psp); }
FarPtr DosKernel::dta() { return m_.mem.rfar(far_add(sda(), sda_dta)); }
void DosKernel::set_dta(FarPtr p) { m_.mem.wfar(far_add(sda(), sda_dta), p); }
