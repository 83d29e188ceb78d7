// The lab PC's processor-level view: registers, the interrupt vector table,
// and control transfers between native code and guest code.
//
// Code at an address is either native (a C++ handler registered for that
// address: the lab's BIOS, DOS and packet driver services, and in the native
// build the DOS program's two interrupt-level entry points) or guest code
// executed by a guest runner (the CPU emulator running the real VARDEL.COM).
// An INT or far call from native code pushes the return frame on the guest
// stack like the CPU would and runs until control comes back to a return
// trap, alternating between native handlers and the guest runner. So a chain
// of INT 2Fh handlers behaves the same whether its links are native or guest.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "lab/memory.h"

struct CpuRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0, flags = 0x0202;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    bool cf() const { return flags & 1; }
    void set_cf(bool on) { flags = static_cast<uint16_t>(on ? (flags | 1) : (flags & ~1)); }
};

class Machine;
// A native handler runs when control reaches its address. It finds the
// registers as the transfer left them (the return frame on SS:SP) and must
// leave by iret(), retf() or jump() on the same registers.
using NativeHandler = std::function<void(Machine&, CpuRegs&)>;

// Runs guest code from r.cs:r.ip until control reaches an address for which
// stop(linear) is true; returns with r holding the registers at that point.
using GuestRunner = std::function<void(CpuRegs& r, const std::function<bool(uint32_t)>& stop)>;

struct LabFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Machine {
public:
    Memory mem;

    // Segment of the lab's ROM area: native service stubs and return traps
    // live here, so guest code that reaches them can be stopped.
    static constexpr uint16_t rom_seg = 0xF000;

    Machine();

    // Interrupt vector table.
    FarPtr vector(uint8_t n) { return mem.rfar(FarPtr{static_cast<uint16_t>(n * 4), 0}); }
    void set_vector(uint8_t n, FarPtr p) { mem.wfar(FarPtr{static_cast<uint16_t>(n * 4), 0}, p); }

    // Native code. install_native puts a one-byte IRET stub at a fresh ROM
    // address and registers the handler there; set_native registers a handler
    // at any address (an entry point image placed elsewhere in memory).
    FarPtr install_native(NativeHandler h, const std::string& name);
    void set_native(FarPtr at, NativeHandler h, const std::string& name);
    void clear_native(FarPtr at);
    // Room in the ROM area for a device's own bytes (a handler image with a
    // signature, a name, a private stack).
    FarPtr reserve_rom(uint16_t bytes) { return FarPtr{alloc_rom(bytes), rom_seg}; }
    bool is_native(uint32_t linear) const { return natives_.count(linear) != 0; }

    void set_guest_runner(GuestRunner g) { guest_ = std::move(g); }

    // Transfers issued by native code; both return once the callee has
    // returned. r carries the registers in and out.
    void interrupt(uint8_t n, CpuRegs& r);
    void far_call(FarPtr target, CpuRegs& r);

    // Leaving a native handler.
    void iret(CpuRegs& r);
    void retf(CpuRegs& r);
    void jump(CpuRegs& r, FarPtr target)
    {
        r.cs = target.seg;
        r.ip = target.off;
    }

    // Stack helpers on SS:SP.
    void push(CpuRegs& r, uint16_t v);
    uint16_t pop(CpuRegs& r);

    // The BIOS tick count; its low byte is at 0000:046C.
    uint32_t ticks() const { return ticks_; }
    void set_ticks(uint32_t t);
    void advance_ticks(uint32_t n = 1) { set_ticks(ticks_ + n); }

    // Called whenever the running program waits (reads the tick byte): the
    // place where time passes and frames arrive. Tests and the lab CLI set it.
    std::function<void(Machine&)> on_poll;
    void poll()
    {
        if (on_poll) on_poll(*this);
    }

    // Interrupt flag as the native program last set it (cli/sti).
    bool interrupts_enabled = true;

    // A scratch stack for native callers that have none, in the upper memory
    // area, where the DOS model never hands out memory.
    static constexpr uint16_t native_stack_seg = 0xE000;
    static constexpr uint16_t native_stack_top = 0xFFF0;

private:
    void call_through_trap(FarPtr target, CpuRegs& r, const uint16_t* pushed_flags);
    void run_until(CpuRegs& r, uint32_t trap);
    uint16_t alloc_rom(uint16_t bytes);

    std::map<uint32_t, std::pair<NativeHandler, std::string>> natives_;
    GuestRunner guest_;
    uint16_t rom_next_ = 0x0100;
    uint16_t trap_depth_ = 0;
    uint32_t ticks_ = 0;
};
