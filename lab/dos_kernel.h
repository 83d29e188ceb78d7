// The lab PC's DOS: the kernel structures a DOS program can observe (memory
// arena, PSPs and environments, list of lists, CDS array, swappable data
// area, system file tables, DTA) laid out in lab memory at the offsets DOS
// uses, and the INT 21h services the DOS program calls, installed as native
// handlers behind the interrupt vector table. Native and emulated programs
// reach the same services through the same vectors.
//
// A process ends through INT 21h AH=4Ch, AH=31h or INT 20h: the kernel frees
// or shrinks its memory as DOS does and throws ProcessEnd, which whoever
// started the process catches (the native loader, the COM loader).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lab/dos_config.h"
#include "lab/dos_multiplex.h"
#include "lab/machine.h"
#include "lab/mcb_arena.h"
#include "state/dos_layout.h"

// Where the kernel's data lives: one segment holding the list of lists, the
// SDA (at DOS-DS:0320h, as in MS-DOS 5 and FreeDOS), the CDS array and the
// system file tables.
constexpr uint16_t dos_data_seg = 0x0100;
constexpr uint16_t dos_lol_offset = 0x0026;
constexpr uint16_t dos_sda_offset = 0x0320;
constexpr uint16_t dos_cds_offset = 0x0700;
constexpr uint16_t dos_sft_offset = 0x1000;
constexpr uint16_t dos_sft_header = 6; // far pointer to the next table, entry count

// List-of-lists fields the lab fills besides the CDS pointer and LASTDRIVE.
constexpr int16_t lol_first_mcb = -2; // word, just below ES:BX
constexpr uint16_t lol_first_sft = 0x04;

// PSP fields the kernel fills.
constexpr uint16_t psp_int20 = 0x00;
constexpr uint16_t psp_mem_top = 0x02;
constexpr uint16_t psp_terminate = 0x0A;
constexpr uint16_t psp_break = 0x0E;
constexpr uint16_t psp_crit_err = 0x12;
constexpr uint16_t psp_parent = 0x16;
constexpr uint16_t psp_jft = 0x18;
constexpr uint16_t psp_jft_size = 0x32;
constexpr uint16_t psp_jft_ptr = 0x34;
constexpr uint16_t psp_prev_psp = 0x38;
constexpr uint16_t psp_dos_call = 0x50;
constexpr uint16_t psp_fcb1 = 0x5C;
constexpr uint16_t psp_fcb2 = 0x6C;
constexpr uint16_t psp_tail_max = 126; // characters before the closing CR

// SDA fields the kernel itself keeps (besides those in dos_layout.h).
constexpr uint16_t sda_current_psp = 0x10;

// A process as create_process leaves it.
struct ProcessInfo {
    uint16_t psp = 0;   // segment of the PSP = the program's block
    uint16_t env = 0;   // segment of the environment block
    uint16_t paras = 0; // size of the program's block
};

// Thrown by the kernel when the current process ends.
struct ProcessEnd {
    uint16_t psp;
    uint8_t code;
    bool resident;       // AH=31h
    uint16_t kept_paras; // AH=31h: paragraphs kept
};

class DosKernel {
public:
    explicit DosKernel(Machine& m, DosConfig cfg = {});
    DosKernel(const DosKernel&) = delete;
    DosKernel& operator=(const DosKernel&) = delete;

    Machine& machine() { return m_; }
    DosConfig& config() { return cfg_; }
    McbArena& arena() { return arena_; }
    DosMultiplex& multiplex() { return mux_; }

    // Kernel structures in lab memory.
    FarPtr list_of_lists() const { return FarPtr{dos_lol_offset, dos_data_seg}; }
    FarPtr sda() const { return FarPtr{dos_sda_offset, dos_data_seg}; }
    FarPtr cds_array() const { return FarPtr{dos_cds_offset, dos_data_seg}; }
    FarPtr cds(uint8_t drive) const;
    uint16_t cds_entries() const { return cfg_.lastdrive; }
    FarPtr sft_entry(uint16_t index) const;
    uint16_t sft_count() const { return cfg_.sft_entries; }

    // Rebuilds the CDS array and the list of lists from config() (after a
    // test changed LASTDRIVE, the local drives or the no-CDS variant).
    void rebuild_drive_tables();

    uint16_t current_psp();
    void set_current_psp(uint16_t psp);
    FarPtr dta();
    void set_dta(FarPtr p);
    // The allocation strategy: the fit, and the upper-memory bits of
    // INT 21h AX=5801h (40h upper memory only, 80h upper memory first) that
    // strategy_word() adds to it.
    AllocStrategy strategy() const { return strategy_; }
    void set_strategy(AllocStrategy s) { strategy_ = s; }
    uint8_t strategy_word() const { return static_cast<uint8_t>(static_cast<uint8_t>(strategy_) | strategy_upper_); }
    void set_strategy_word(uint8_t w);
    // The state LOADHIGH runs a program in: UMBs linked, upper memory first.
    void load_high();

    // Builds a process as DOS EXEC does for a .COM program: an environment
    // block with the configured strings and the program's path, the largest
    // free block for the program, a PSP with the command tail at 80h, and
    // makes it the current process with its DTA at PSP:80h. The tail is the
    // text after the program name, usually beginning with a blank. Throws
    // LabFault when memory is short.
    ProcessInfo create_process(const std::string& program_path, const std::string& tail);
    // Ends the current process as AH=4Ch (resident false) or AH=31h does,
    // then throws ProcessEnd.
    [[noreturn]] void end_process(uint8_t code, bool resident, uint16_t keep_paras);

    // Everything printed through AH=09h, in order.
    const std::string& console() const { return console_; }
    void clear_console() { console_.clear(); }
    std::function<void(const std::string&)> on_print; // echo, e.g. for the demo

    // AX of every INT 21h call the kernel does not provide (answered CF set, AX=1).
    const std::vector<uint16_t>& unsupported_calls() const { return unsupported_; }

    // The vector the kernel installed for INT 21h.
    FarPtr int21_handler() const { return int21_; }

private:
    void setup_tables();
    void setup_sft();
    void int21(Machine& m, CpuRegs& r);
    bool int21_memory(CpuRegs& r);
    bool int21_strategy(CpuRegs& r);
    // An allocation as INT 21h AH=48h makes it under the current strategy.
    MemResult allocate(uint16_t paras, uint16_t owner, AllocStrategy fit);
    bool upper_first() const;
    bool int21_process(CpuRegs& r);
    bool int21_info(CpuRegs& r);
    void print_dollar(FarPtr text);
    void set_carry(CpuRegs& r, bool on);
    void fail(CpuRegs& r, uint16_t code);
    uint16_t build_environment(const std::string& program_path);
    void build_psp(const ProcessInfo& p, uint16_t parent, const std::string& tail);

    Machine& m_;
    DosConfig cfg_;
    McbArena arena_;
    DosMultiplex mux_;
    AllocStrategy strategy_ = AllocStrategy::first_fit;
    uint8_t strategy_upper_ = 0;
    std::string console_;
    std::vector<uint16_t> unsupported_;
    FarPtr int21_{};
    bool carry_set_ = false; // the service being served reports through CF
};
