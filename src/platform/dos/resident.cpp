// The resident half of the real-mode platform: what the query exchange, the
// dispatcher and the handlers call once the program is resident. The data
// area is linked at address 0 of its own segment, so the resident block is
// simply the object at DS:0 (vardel_block, placed by the linker script) and
// every near pointer the compiled code forms is an offset in the block.
//
// Far memory goes through FS, which compiled code never uses: no segment
// register the compiler relies on (DS = SS = ES) is ever changed here.
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "redirector/entry.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

extern "C" ResidentBlock vardel_block; // the linker script puts it at DS:0

namespace {

// The initialised head of the block as the program file holds it:
// subfn_table and cds_state. Every other byte of the block starts at zero.
struct BlockHead {
    uint8_t subfn_table[subfn_count];
    uint16_t cds_state;
} __attribute__((packed));
static_assert(offsetof(BlockHead, cds_state) == offsetof(ResidentBlock, cds_state));

constexpr BlockHead make_head()
{
    BlockHead h{};
    for (uint8_t i = 0; i < subfn_count; ++i) h.subfn_table[i] = subfn_table_init[i];
    h.cds_state = cds_state_init;
    return h;
}

} // namespace

__attribute__((section(".data.block_head"), used)) constinit BlockHead vardel_block_head = make_head();

ResidentBlock& rb() { return vardel_block; }

uint16_t plat_data_segment()
{
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

uint8_t far_peek8(FarPtr p)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)) : "memory");
    return v;
}

uint16_t far_peek16(FarPtr p)
{
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)) : "memory");
    return v;
}

uint32_t far_peek32(FarPtr p)
{
    uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(v) : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)) : "memory");
    return v;
}

void far_poke8(FarPtr p, uint8_t v)
{
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)), "q"(v) : "memory");
}

void far_poke16(FarPtr p, uint16_t v)
{
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)), "r"(v) : "memory");
}

void far_poke32(FarPtr p, uint32_t v)
{
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)" : : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)), "r"(v) : "memory");
}

void plat_cli() { asm volatile("cli" ::: "memory"); }
void plat_sti() { asm volatile("sti" ::: "memory"); }

uint8_t plat_tick() { return far_peek8(far_ptr(0, bios_tick_low)); }

// Called by redir_entry on the private stack, once a request is sorted:
// the caller's register record lies at the caller's saved SS:SP.
extern "C" void dos_serve_request()
{
    ResidentBlock& b = rb();
    redir_serve(far_ptr(b.saved_caller_ss, b.saved_caller_sp));
}
