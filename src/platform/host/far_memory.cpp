// Far-memory access of the native build: every far pointer addresses the
// lab machine's memory, with the 16-bit offset arithmetic of real mode.
#include "platform/host/host_context.h"
#include "platform/platform.h"

uint8_t far_peek8(FarPtr p) { return host_machine().mem.r8(p); }
uint16_t far_peek16(FarPtr p) { return host_machine().mem.r16(p); }
uint32_t far_peek32(FarPtr p) { return host_machine().mem.r32(p); }
void far_poke8(FarPtr p, uint8_t v) { host_machine().mem.w8(p, v); }
void far_poke16(FarPtr p, uint16_t v) { host_machine().mem.w16(p, v); }
void far_poke32(FarPtr p, uint32_t v) { host_machine().mem.w32(p, v); }

void plat_far_move(FarPtr dst, FarPtr src, uint16_t n)
{
    Memory& mem = host_machine().mem;
    for (uint16_t i = 0; i < n; ++i) mem.w8(far_add(dst, i), mem.r8(far_add(src, i)));
}
