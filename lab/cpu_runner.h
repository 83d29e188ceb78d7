// The lab PC's CPU for real DOS programs: Unicorn in 16-bit mode over the
// lab's own memory, plugged into Machine as its guest runner. Everything the
// emulated program does that is not plain computation goes through the
// machine the way it would on a PC:
//   - INT n is taken through the guest's interrupt vector table, so a chain
//     of handlers (the program's own redir_entry in front of the lab DOS's
//     INT 2Fh) runs as real guest code; a vector that leads to a native
//     handler in the ROM segment stops emulation there and the machine runs
//     the handler;
//   - native code that calls back into guest code (the packet driver's two
//     receiver calls of rx_upcall, the lab DOS issuing INT 2Fh) simply runs
//     the runner again on the same register file, which is what a real CPU
//     does: the guest handlers themselves keep what they must keep;
//   - every blocks_per_poll blocks the runner leaves emulation (from the
//     block hook, before the block runs) and calls Machine::poll(), where
//     the clock ticks and frames arrive, as a timer or network interrupt
//     would; guest code it runs (rx_upcall) runs on the same register file,
//     and the interrupted registers are saved and restored around it, as an
//     interrupt handler does.
//
// Unicorn 2.0.1 quirks this works around: no memory-read hooks (they break
// 16-bit RETF), no CS/EIP writes from block hooks, EIP is not up to date when
// a block hook stops emulation (the hook's own address is used instead), and
// UC_HOOK_INTR does not use the guest's vector table.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lab/machine.h"

struct uc_struct;

struct CpuCounters {
    uint64_t instructions = 0; // only while counting is on
    uint64_t blocks = 0;
    uint64_t polls = 0;
    uint64_t interrupts = 0;
};

class CpuRunner {
public:
    static constexpr uint32_t default_blocks_per_poll = 32;

    explicit CpuRunner(Machine& m, uint32_t blocks_per_poll = default_blocks_per_poll);
    ~CpuRunner();

    // A runner the machine itself owns (through its guest runner), for
    // callers that cannot outlive the machine: it goes when the machine goes.
    static std::shared_ptr<CpuRunner> attach_to(Machine& m);
    CpuRunner(const CpuRunner&) = delete;
    CpuRunner& operator=(const CpuRunner&) = delete;

    // The GuestRunner: runs from r.cs:r.ip until stop(linear address) holds
    // at the start of an instruction; r holds the registers there.
    void run(CpuRegs& r, const std::function<bool(uint32_t)>& stop);

    // Calls fn once, outside emulation, when guest code next reaches the
    // linear address at (which must start a block: a call or jump target),
    // before the instruction there runs.
    void break_at(uint32_t at, std::function<void()> fn);

    // Instruction counting costs a callback per instruction; off by default.
    void set_counting(bool on);

    // Code offsets (IP) at which blocks began, below the ROM segment, in
    // every runner of the process once switched on: which routines of the
    // guest program ran at all (the test programs' --reached option).
    static void record_block_starts(bool on);
    static const std::vector<bool>& block_starts();
    const CpuCounters& counters() const { return counters_; }
    // While counting, also adds one to per_linear[address] for every
    // instruction run at a linear address below its size (a profile of
    // where the instructions go); nullptr stops it.
    void set_profile(std::vector<uint64_t>* per_linear) { profile_ = per_linear; }
    void reset_counters() { counters_ = {}; }

    // Calls fn with the linear address of every instruction before it runs
    // (a test's model of another CPU, say); an empty fn stops it. fn may
    // read and write registers (reg32) and memory.
    void on_each_instruction(std::function<void(uint32_t)> fn);

    // Upper halves of the 32-bit registers, as a test sets or checks them.
    uint32_t reg32(int uc_reg);
    void set_reg32(int uc_reg, uint32_t v);

    // The registers compiled code expects a routine to keep: EBX, ESI, EDI
    // and EBP. load_kept() gives each a value of its own in both halves,
    // here and in r's low words (which the next run loads); kept_changed()
    // names those that no longer hold it (" EBX ESI"), empty when all did.
    void load_kept(CpuRegs& r);
    std::string kept_changed();

private:
    enum class Stop : uint8_t { none, reached, poll, breakpoint, fault };

    static void on_block(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_rom_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_count(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_step(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_interrupt(uc_struct* uc, uint32_t intno, void* self);
    static bool on_invalid(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);

    void interrupt_like(Stop why);
    void code_hook(size_t& hook, bool on, void* callback, const char* what);
    void load(const CpuRegs& r);
    void store(CpuRegs& r);
    void check(int err, const char* what);
    [[noreturn]] void fault(const std::string& what);

    Machine& m_;
    uc_struct* uc_ = nullptr;
    uint32_t blocks_per_poll_;
    uint32_t blocks_since_poll_ = 0;
    size_t count_hook_ = 0;
    CpuCounters counters_;
    std::vector<uint64_t>* profile_ = nullptr;
    size_t step_hook_ = 0;
    std::function<void(uint32_t)> step_fn_;
    const std::function<bool(uint32_t)>* stop_ = nullptr;
    Stop reason_ = Stop::none;
    std::string fault_;
    bool in_poll_ = false;
    uint64_t stop_linear_ = 0; // where the last stop was asked for
    bool first_block_ = false;
    bool owned_by_machine_ = false;
    uint32_t break_at_ = 0;
    std::function<void()> break_fn_;
    // Linear addresses of the last blocks run, reported with a fault.
    static constexpr size_t trail_len = 24;
    uint64_t trail_[trail_len] = {};
    size_t trail_next_ = 0;
};
