// The block accessor, far memory, the interrupt flag and the tick byte on
// real-mode DOS. Compiled twice: into the resident code, where the link
// keeps only what resident code calls (nothing, now that every resident
// routine is assembly), and into the transient code, which calls its own
// copies; so no byte of resident code is spent on copies only the installer
// uses (150 bytes today).
//
// Far memory goes through FS, which compiled code never uses: no segment
// register the compiler relies on (DS = SS = ES) is ever changed here. The
// offset is addressed through BX with 16-bit addressing, which spares
// the address-size prefix and the widening of the offset to 32 bits.
#include <stdint.h>

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/exchange.h"

#include <stddef.h>

// The assembly takes a FarPtr argument as one 32-bit register: the
// offset in the low word, the segment in the high word.
static_assert(sizeof(FarPtr) == 4 && offsetof(FarPtr, off) == 0 && offsetof(FarPtr, seg) == 2);
// reply_ref.inc gives the assembly ReplyRef's layout.
static_assert(offsetof(ReplyRef, payload) == 0 && offsetof(ReplyRef, status) == 4 && sizeof(ReplyRef) == 8);

extern "C" ResidentBlock vardel_block; // the linker script puts it at DS:0

ResidentBlock& rb() { return vardel_block; }

uint16_t plat_data_segment()
{
    uint16_t ds;
    // clang-format off
    asm volatile("movw %%ds, %0" : "=r"(ds));
    // clang-format on
    return ds;
}

uint8_t far_peek8(FarPtr p)
{
    uint8_t v;
    // clang-format off
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(v) : "r"(p.seg), "b"(p.off) : "memory");
    // clang-format on
    return v;
}

uint16_t far_peek16(FarPtr p)
{
    uint16_t v;
    // clang-format off
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(v) : "r"(p.seg), "b"(p.off) : "memory");
    // clang-format on
    return v;
}

uint32_t far_peek32(FarPtr p)
{
    uint32_t v;
    // clang-format off
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%w2), %0" : "=r"(v) : "r"(p.seg), "b"(p.off) : "memory");
    // clang-format on
    return v;
}

void far_poke8(FarPtr p, uint8_t v)
{
    // clang-format off
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%w1)" : : "r"(p.seg), "b"(p.off), "q"(v) : "memory");
    // clang-format on
}

void far_poke16(FarPtr p, uint16_t v)
{
    // clang-format off
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%w1)" : : "r"(p.seg), "b"(p.off), "r"(v) : "memory");
    // clang-format on
}

void far_poke32(FarPtr p, uint32_t v)
{
    // clang-format off
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%w1)" : : "r"(p.seg), "b"(p.off), "r"(v) : "memory");
    // clang-format on
}

// plat_far_move is in far_move.S.

void plat_cli() { asm volatile("cli" ::: "memory"); }
void plat_sti() { asm volatile("sti" ::: "memory"); }

uint8_t plat_tick() { return far_peek8(far_ptr(0, bios_tick_low)); }
