// Control transfers of the lab PC; see machine.h.
#include "lab/machine.h"

#include <cstdio>

#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {
// Return traps: one ROM address per nesting depth of native-issued calls.
constexpr uint16_t trap_base = 0xFE00;
constexpr uint16_t trap_max_depth = 0x100;
} // namespace

Machine::Machine()
{
    // Every trap address holds IRET, so a stray guest run stops harmlessly.
    for (uint16_t i = 0; i < trap_max_depth; ++i) mem.w8(FarPtr{static_cast<uint16_t>(trap_base + i), rom_seg}, 0xCF);
}

uint16_t Machine::alloc_rom(uint16_t bytes)
{
    if (rom_next_ + bytes > trap_base) throw LabFault("lab ROM area exhausted");
    uint16_t off = rom_next_;
    rom_next_ = static_cast<uint16_t>(rom_next_ + bytes);
    return off;
}

FarPtr Machine::install_native(NativeHandler h, const std::string& name)
{
    FarPtr at{alloc_rom(4), rom_seg};
    mem.w8(at, 0xCF); // IRET, never executed by the lab itself
    set_native(at, std::move(h), name);
    return at;
}

void Machine::set_native(FarPtr at, NativeHandler h, const std::string& name)
{
    natives_[Memory::linear(at)] = {std::move(h), name};
}

void Machine::clear_native(FarPtr at) { natives_.erase(Memory::linear(at)); }

void Machine::push(CpuRegs& r, uint16_t v)
{
    r.sp = static_cast<uint16_t>(r.sp - 2);
    mem.w16(FarPtr{r.sp, r.ss}, v);
}

uint16_t Machine::pop(CpuRegs& r)
{
    uint16_t v = mem.r16(FarPtr{r.sp, r.ss});
    r.sp = static_cast<uint16_t>(r.sp + 2);
    return v;
}

void Machine::iret(CpuRegs& r)
{
    r.ip = pop(r);
    r.cs = pop(r);
    r.flags = pop(r);
}

void Machine::retf(CpuRegs& r)
{
    r.ip = pop(r);
    r.cs = pop(r);
}

void Machine::set_ticks(uint32_t t)
{
    ticks_ = t;
    mem.w8(FarPtr{bios_tick_low, 0}, static_cast<uint8_t>(t));
}

void Machine::interrupt(uint8_t n, CpuRegs& r)
{
    uint16_t flags = r.flags;
    r.flags = static_cast<uint16_t>(r.flags & ~(flag_if | flag_tf)); // as INT leaves them
    call_through_trap(vector(n), r, &flags);
}

void Machine::far_call(FarPtr target, CpuRegs& r) { call_through_trap(target, r, nullptr); }

// Pushes the return frame (FLAGS first when the transfer is an interrupt)
// pointing at this nesting depth's trap, and runs until control reaches it.
void Machine::call_through_trap(FarPtr target, CpuRegs& r, const uint16_t* pushed_flags)
{
    if (trap_depth_ >= trap_max_depth) throw LabFault("call nesting too deep");
    uint16_t trap = static_cast<uint16_t>(trap_base + trap_depth_);
    if (pushed_flags) push(r, *pushed_flags);
    push(r, rom_seg);
    push(r, trap);
    r.cs = target.seg;
    r.ip = target.off;
    ++trap_depth_;
    try {
        run_until(r, Memory::linear(FarPtr{trap, rom_seg}));
    } catch (...) {
        --trap_depth_;
        throw;
    }
    --trap_depth_;
}

void Machine::run_until(CpuRegs& r, uint32_t trap)
{
    for (;;) {
        uint32_t at = Memory::linear(FarPtr{r.ip, r.cs});
        if (at == trap) return;
        auto it = natives_.find(at);
        if (it != natives_.end()) {
            it->second.first(*this, r);
            continue;
        }
        if (!guest_) {
            char msg[64];
            snprintf(msg, sizeof msg, "control reached %04X:%04X: no code there", r.cs, r.ip);
            throw LabFault(msg);
        }
        guest_(r, [this, trap](uint32_t lin) { return lin == trap || natives_.count(lin) != 0; });
    }
}
