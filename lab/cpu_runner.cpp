// The Unicorn-based CPU of the lab PC; see cpu_runner.h.
#include "lab/cpu_runner.h"

#include <unicorn/unicorn.h>

#include <cstdio>

namespace {

constexpr uint64_t low_memory = Memory::size; // 1 MiB
// The highest address a 16-bit segment and offset can form is FFFF:FFFF, linear 10FFEFh, so 64 KiB
// past low memory covers the whole overrun.
constexpr uint64_t wrap_bytes = 0x10000;      // FFFF:0010.. reads low memory again (A20 off)
constexpr uint64_t rom_first = static_cast<uint64_t>(Machine::rom_seg) << 4;
constexpr uint64_t rom_last = low_memory - 1;
// Lies beyond everything the constructor maps, so emulation ends through a hook or an error and
// not by arriving here.
constexpr uint64_t never_reached = 0xFFFFFFFF; // "until" address for uc_emu_start
// Bit 9 (IF) and bit 8 (TF), the two flags an interrupt clears on entry.
constexpr uint32_t flag_if_tf = 0x0300;

// Same order as the array in gpr_field: load and store pair the two by index, so a change in one
// needs the same change in the other.
constexpr int gpr16[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                         UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};

// The pointer leads into r itself, so writing through it changes r.
uint16_t* gpr_field(CpuRegs& r, int i)
{
    uint16_t* f[] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp, &r.sp};
    return f[i];
}

CpuRunner* runner(void* self) { return static_cast<CpuRunner*>(self); }

bool recording_starts = false;
// One flag for each possible 16-bit offset, shared by all runners like recording_starts. Offsets
// from different segments land in the same slot.
std::vector<bool>& starts()
{
    static std::vector<bool> s(0x10000);
    return s;
}

} // namespace

CpuRunner::CpuRunner(Machine& m, uint32_t blocks_per_poll) : m_(m), blocks_per_poll_(blocks_per_poll)
{
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    // Unicorn works directly on the machine's own bytes, so native code and guest code see each
    // other's writes without copying. The memory must stay in place until uc_close.
    check(uc_mem_map_ptr(uc_, 0, low_memory, UC_PROT_ALL, m_.mem.data()), "map memory");
    // The same host bytes are mapped a second time: linear 100000h is byte 0 again.
    check(uc_mem_map_ptr(uc_, low_memory, wrap_bytes, UC_PROT_ALL, m_.mem.data()), "map wrap-around");
    uc_hook h;
    // A range whose begin (1) is above its end (0) means every address to Unicorn.
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CpuRunner::on_block), this, 1, 0), "block hook");
    // Limited to the ROM range because a code hook costs a callback for each instruction. on_block
    // leaves the stop test to this hook there.
    check(
        uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CpuRunner::on_rom_code), this, rom_first, rom_last),
        "ROM hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&CpuRunner::on_interrupt), this, 1, 0),
          "interrupt hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&CpuRunner::on_invalid), this, 1, 0),
          "invalid-access hook");
    // The lambda holds a bare this, which is why the destructor has to take it out of the machine
    // again.
    m_.set_guest_runner([this](CpuRegs& r, const std::function<bool(uint32_t)>& stop) { run(r, stop); });
}

std::shared_ptr<CpuRunner> CpuRunner::attach_to(Machine& m)
{
    auto r = std::make_shared<CpuRunner>(m);
    r->owned_by_machine_ = true;
    // Replaces the runner the constructor installed with one that holds a shared_ptr, so the
    // machine keeps the object alive. The flag set above keeps the destructor from calling back
    // into a machine that is just letting go of it.
    m.set_guest_runner([r](CpuRegs& regs, const std::function<bool(uint32_t)>& stop) { r->run(regs, stop); });
    return r;
}

void CpuRunner::record_block_starts(bool on) { recording_starts = on; }
const std::vector<bool>& CpuRunner::block_starts() { return starts(); }

// Holds a single breakpoint: a second call before the first is reached replaces it.
void CpuRunner::break_at(uint32_t at, std::function<void()> fn)
{
    break_at_ = at;
    break_fn_ = std::move(fn);
}

CpuRunner::~CpuRunner()
{
    if (!owned_by_machine_) m_.set_guest_runner(nullptr);
    if (uc_) uc_close(uc_);
}

void CpuRunner::check(int err, const char* what)
{
    if (err != UC_ERR_OK) fault(std::string(what) + ": " + uc_strerror(static_cast<uc_err>(err)));
}

void CpuRunner::fault(const std::string& what) { throw LabFault("CPU: " + what); }

uint32_t CpuRunner::reg32(int uc_reg)
{
    // Starts at zero because Unicorn fills only the low 16 bits for a segment register.
    uint32_t v = 0;
    uc_reg_read(uc_, uc_reg, &v);
    return v;
}

void CpuRunner::set_reg32(int uc_reg, uint32_t v) { uc_reg_write(uc_, uc_reg, &v); }

namespace {
struct KeptReg {
    int reg;
    const char* name;
    uint32_t value;
    uint16_t CpuRegs::*low;
};
// Both halves of each value differ from those of the others, so a swapped register or a lost upper
// half shows up in kept_changed.
constexpr KeptReg kept_regs[] = {
    {UC_X86_REG_EBX, "EBX", 0x1111A222, &CpuRegs::bx},
    {UC_X86_REG_ESI, "ESI", 0x3333B444, &CpuRegs::si},
    {UC_X86_REG_EDI, "EDI", 0x5555C666, &CpuRegs::di},
    {UC_X86_REG_EBP, "EBP", 0x7777D888, &CpuRegs::bp},
};
} // namespace

void CpuRunner::load_kept(CpuRegs& r)
{
    for (const KeptReg& k : kept_regs) {
        set_reg32(k.reg, k.value);
        // load() overwrites the low word from r at the next run, so r needs it too: EBX =
        // 1111A222h goes with bx = A222h.
        r.*k.low = static_cast<uint16_t>(k.value);
    }
}

std::string CpuRunner::kept_changed()
{
    std::string changed;
    // Compares all 32 bits: ESI coming back as 0000B444h instead of 3333B444h is reported although
    // SI is intact.
    for (const KeptReg& k : kept_regs)
        if (reg32(k.reg) != k.value) changed += std::string(" ") + k.name;
    return changed;
}

// Adds or removes a per-instruction hook kept in `hook` (0 when absent).
// Code already translated carries no call of a hook added later: the
// translation cache is flushed whenever such a hook comes or goes.
void CpuRunner::code_hook(size_t& hook, bool on, void* callback, const char* what)
{
    if (on && !hook) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_CODE, callback, this, 1, 0), what);
        hook = h;
        uc_ctl_flush_tlb(uc_);
    } else if (!on && hook) {
        uc_hook_del(uc_, hook);
        hook = 0;
        uc_ctl_flush_tlb(uc_);
    }
}

void CpuRunner::set_counting(bool on)
{
    code_hook(count_hook_, on, reinterpret_cast<void*>(&CpuRunner::on_count), "count hook");
}

void CpuRunner::on_each_instruction(std::function<void(uint32_t)> fn)
{
    // Stored before the hook is switched, since the next line decides on or off from step_fn_.
    // Replacing one function by another leaves the hook in place.
    step_fn_ = std::move(fn);
    code_hook(step_hook_, static_cast<bool>(step_fn_), reinterpret_cast<void*>(&CpuRunner::on_step), "step hook");
}

void CpuRunner::on_step(uc_struct*, uint64_t address, uint32_t, void* self)
{
    CpuRunner* c = runner(self);
    if (c->step_fn_) c->step_fn_(static_cast<uint32_t>(address));
}

// The 16-bit registers of r go into the register file; the upper halves of
// the 32-bit registers stay as the guest left them.
void CpuRunner::load(const CpuRegs& r)
{
    // The cast only serves gpr_field, which returns a writable pointer; r is not changed here.
    CpuRegs& rr = const_cast<CpuRegs&>(r);
    // With EAX = 12345678h and ax = 9ABCh the register becomes 12349ABCh.
    for (int i = 0; i < 8; ++i) set_reg32(gpr16[i], (reg32(gpr16[i]) & 0xFFFF0000u) | *gpr_field(rr, i));
    set_reg32(UC_X86_REG_DS, r.ds);
    set_reg32(UC_X86_REG_ES, r.es);
    set_reg32(UC_X86_REG_SS, r.ss);
    set_reg32(UC_X86_REG_CS, r.cs);
    set_reg32(UC_X86_REG_EIP, r.ip);
    set_reg32(UC_X86_REG_EFLAGS, (reg32(UC_X86_REG_EFLAGS) & 0xFFFF0000u) | r.flags);
}

void CpuRunner::store(CpuRegs& r)
{
    for (int i = 0; i < 8; ++i) *gpr_field(r, i) = static_cast<uint16_t>(reg32(gpr16[i]));
    r.ds = static_cast<uint16_t>(reg32(UC_X86_REG_DS));
    r.es = static_cast<uint16_t>(reg32(UC_X86_REG_ES));
    r.ss = static_cast<uint16_t>(reg32(UC_X86_REG_SS));
    r.cs = static_cast<uint16_t>(reg32(UC_X86_REG_CS));
    r.ip = static_cast<uint16_t>(reg32(UC_X86_REG_EIP));
    r.flags = static_cast<uint16_t>(reg32(UC_X86_REG_EFLAGS));
}

// May be entered again while an outer run is under way, when native code or a poll calls guest
// code. Each level therefore saves the outer stop condition and puts it back on every way out,
// including before a fault is thrown.
void CpuRunner::run(CpuRegs& r, const std::function<bool(uint32_t)>& stop)
{
    const std::function<bool(uint32_t)>* outer_stop = stop_;
    stop_ = &stop;
    load(r);
    for (;;) {
        uint32_t at = Memory::linear(
            FarPtr{static_cast<uint16_t>(reg32(UC_X86_REG_EIP)), static_cast<uint16_t>(reg32(UC_X86_REG_CS))});
        // Asked before any emulation, so a run that starts at its stop executes nothing. After
        // Stop::reached the loop comes back here and leaves, which needs stop to give the same
        // answer twice for one address.
        if (stop(at)) break;
        reason_ = Stop::none;
        first_block_ = true;
        uc_err err = uc_emu_start(uc_, at, never_reached, 0, 0);
        if (reason_ == Stop::fault || err != UC_ERR_OK) {
            CpuRegs f;
            store(f);
            char where[48];
            snprintf(where, sizeof where, " at %04X:%04X; last blocks (linear):", f.cs, f.ip);
            std::string trail;
            // Prints the oldest block first. trail_next_ only counts up, so with 30 blocks
            // recorded the list starts at slot 6 and ends at slot 5; slots not yet used print as
            // 00000.
            for (size_t i = 0; i < trail_len; ++i) {
                char a[12];
                snprintf(a, sizeof a, " %05llX",
                         static_cast<unsigned long long>(trail_[(trail_next_ + i) % trail_len]));
                trail += a;
            }
            stop_ = outer_stop;
            fault((reason_ == Stop::fault ? fault_ : std::string(uc_strerror(err))) + where + trail);
        }
        if (reason_ == Stop::poll || reason_ == Stop::breakpoint) {
            // The block at the stop has not run; EIP may be stale (Unicorn
            // syncs it lazily), the hook's address is not.
            set_reg32(UC_X86_REG_EIP, static_cast<uint32_t>(stop_linear_ - (reg32(UC_X86_REG_CS) << 4)));
            // Runs after uc_emu_start has returned, so guest code started from here does not nest
            // inside a Unicorn hook. The loop then resumes at the same block.
            interrupt_like(reason_);
            stop_ = &stop;
            continue;
        }
        if (reason_ == Stop::none) {
            stop_ = outer_stop;
            fault("emulation ended without reaching a stop (HLT?)");
        }
        // Stop::reached: the instruction at the stop has not run; the hook
        // knew its address, EIP may not (Unicorn syncs it lazily).
        set_reg32(UC_X86_REG_EIP, static_cast<uint32_t>(stop_linear_ - (reg32(UC_X86_REG_CS) << 4)));
    }
    store(r);
    stop_ = outer_stop;
}

void CpuRunner::on_block(uc_struct* uc, uint64_t address, uint32_t, void* self)
{
    CpuRunner* c = runner(self);
    // A block that stops for a poll or breakpoint passes through here again on resuming, so it
    // counts twice and appears twice in the trail.
    ++c->counters_.blocks;
    c->trail_[c->trail_next_++ % trail_len] = address;
    if (recording_starts && address < rom_first) {
        uint16_t cs = 0;
        uc_reg_read(uc, UC_X86_REG_CS, &cs);
        // The offset is the linear address less the segment base: a block at 12345h with CS =
        // 1230h marks 0045h.
        starts()[static_cast<uint16_t>(address - (static_cast<uint64_t>(cs) << 4))] = true;
    }
    // Tested before the stop condition and the poll, so a breakpoint wins when several fall on one
    // block.
    if (c->break_fn_ && address == c->break_at_) {
        c->reason_ = Stop::breakpoint;
        c->stop_linear_ = address;
        uc_emu_stop(uc);
        return;
    }
    if (address < rom_first && (*c->stop_)(static_cast<uint32_t>(address))) {
        c->reason_ = Stop::reached;
        c->stop_linear_ = address;
        uc_emu_stop(uc);
        return;
    }
    // Every blocks_per_poll blocks emulation stops before this block, for
    // a poll outside Unicorn. The first block of a run never polls, or a
    // run could make no progress.
    bool first = c->first_block_;
    c->first_block_ = false;
    // The order of the tests matters: the first block of a run and blocks run during a poll do not
    // add to the count. The count carries over from one run to the next.
    if (!first && !c->in_poll_ && ++c->blocks_since_poll_ >= c->blocks_per_poll_ && c->m_.on_poll) {
        c->blocks_since_poll_ = 0;
        c->reason_ = Stop::poll;
        c->stop_linear_ = address;
        uc_emu_stop(uc);
    }
}

// A poll or a breakpoint, run outside emulation as an interrupt would run:
// whatever guest code the machine runs meanwhile (the packet driver's
// receive upcall), the interrupted registers come back unchanged.
void CpuRunner::interrupt_like(Stop why)
{
    uc_context* ctx = nullptr;
    check(uc_context_alloc(uc_, &ctx), "context");
    uc_context_save(uc_, ctx);
    in_poll_ = true;
    // A destructor does the restoring so that it also happens when the poll or the breakpoint
    // function throws. The context holds registers only; changes to memory remain.
    struct Restore {
        CpuRunner& c;
        uc_context* ctx;
        ~Restore()
        {
            c.in_poll_ = false;
            uc_context_restore(c.uc_, ctx);
            uc_context_free(ctx);
        }
    } restore{*this, ctx};
    if (why == Stop::poll) {
        ++counters_.polls;
        m_.poll();
    } else {
        // Moved out and cleared before the call, so the resumed block does not hit the same
        // breakpoint again and fn may set a new one with break_at.
        std::function<void()> fn = std::move(break_fn_);
        break_fn_ = nullptr;
        fn();
    }
}

void CpuRunner::on_rom_code(uc_struct* uc, uint64_t address, uint32_t, void* self)
{
    CpuRunner* c = runner(self);
    // Asked at each ROM instruction, not just at block starts.
    if ((*c->stop_)(static_cast<uint32_t>(address))) {
        c->reason_ = Stop::reached;
        c->stop_linear_ = address;
        uc_emu_stop(uc);
    }
}

void CpuRunner::on_count(uc_struct*, uint64_t address, uint32_t, void* self)
{
    CpuRunner* c = runner(self);
    ++c->counters_.instructions;
    if (c->profile_ && address < c->profile_->size()) ++(*c->profile_)[address];
}

// INT n: push FLAGS, CS and IP (already past the instruction), clear IF and
// TF, and continue at the guest's own vector.
void CpuRunner::on_interrupt(uc_struct*, uint32_t intno, void* self)
{
    CpuRunner* c = runner(self);
    ++c->counters_.interrupts;
    CpuRegs r;
    c->store(r);
    // FLAGS go first and unmodified, so the handler's IRET, which pops IP, CS and FLAGS, gives the
    // guest back its old IF and TF.
    c->m_.push(r, r.flags);
    c->m_.push(r, r.cs);
    c->m_.push(r, r.ip);
    r.flags = static_cast<uint16_t>(r.flags & ~flag_if_tf);
    FarPtr v = c->m_.vector(static_cast<uint8_t>(intno));
    r.cs = v.seg;
    r.ip = v.off;
    c->load(r);
}

bool CpuRunner::on_invalid(uc_struct* uc, int, uint64_t address, int size, int64_t, void* self)
{
    CpuRunner* c = runner(self);
    char msg[80];
    snprintf(msg, sizeof msg, "invalid memory access at linear %llX (%d bytes)",
             static_cast<unsigned long long>(address), size);
    // Only noted here: run() throws the LabFault once Unicorn has returned, so no exception has to
    // pass through Unicorn's own frames. Returning false tells Unicorn the access stays unhandled.
    c->fault_ = msg;
    c->reason_ = Stop::fault;
    uc_emu_stop(uc);
    return false;
}
