// DOS, BIOS and packet-driver services of the native build. Each call is
// made on the lab machine as the real program makes it: software interrupts
// through the vector table with their frame pushed on the program's stack,
// the packet driver by pushing the flags, disabling interrupts and calling
// its entry far. The lab's handlers (native or emulated) serve them.
#include <stdexcept>

#include "lab/machine.h"
#include "platform/host/host_context.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {
constexpr uint16_t flags_reserved = 0x0002; // bit 1 of FLAGS always reads 1

CpuRegs to_cpu(const Regs& r)
{
    const HostContext& c = host_ctx();
    CpuRegs x;
    x.ax = r.ax;
    x.bx = r.bx;
    x.cx = r.cx;
    x.dx = r.dx;
    x.si = r.si;
    x.di = r.di;
    x.bp = r.bp;
    x.ds = r.ds;
    x.es = r.es;
    x.ss = c.stack_seg;
    x.sp = c.stack_ptr;
    x.cs = c.code_seg;
    x.ip = 0;
    uint16_t f = static_cast<uint16_t>((r.flags & ~flag_if) | flags_reserved);
    x.flags = host_machine().interrupts_enabled ? static_cast<uint16_t>(f | flag_if) : f;
    return x;
}

void from_cpu(const CpuRegs& x, Regs& r)
{
    r.ax = x.ax;
    r.bx = x.bx;
    r.cx = x.cx;
    r.dx = x.dx;
    r.si = x.si;
    r.di = x.di;
    r.bp = x.bp;
    r.ds = x.ds;
    r.es = x.es;
    r.flags = x.flags;
}

void soft_int(uint8_t n, Regs& r)
{
    CpuRegs x = to_cpu(r);
    host_machine().interrupt(n, x);
    from_cpu(x, r);
}
} // namespace

void plat_int21(Regs& r) { soft_int(0x21, r); }
void plat_int2f(Regs& r) { soft_int(0x2F, r); }
void plat_cli() { host_machine().interrupts_enabled = false; }
void plat_sti() { host_machine().interrupts_enabled = true; }

uint8_t plat_tick()
{
    Machine& m = host_machine();
    m.poll();
    return m.mem.r8(FarPtr{bios_tick_low, 0});
}

void plat_pd_call(Regs& r)
{
    Machine& m = host_machine();
    CpuRegs x = to_cpu(r);
    m.push(x, x.flags);                                  // pushf
    x.flags = static_cast<uint16_t>(x.flags & ~flag_if); // cli
    m.far_call(rb().pd_entry, x);                        // the driver's IRET restores the pushed flags
    from_cpu(x, r);
}

void plat_exit(uint8_t code)
{
    Regs r{};
    r.ax = static_cast<uint16_t>(0x4C00 | code);
    plat_int21(r);
    throw LabFault("INT 21h AH=4Ch returned");
}

void plat_keep(uint16_t paragraphs)
{
    Regs r{};
    r.ax = 0x3100;
    r.dx = paragraphs;
    plat_int21(r);
    throw LabFault("INT 21h AH=31h returned");
}
