// Placing the native program's code image; see code_image.h. The entry
// images are the real handlers' first bytes in shape: the INT 2Fh entry
// jumps over entry_signature and loads its data segment from the immediate
// operand at entry_segment_const_offset; the receive upcall opens with a
// 3-byte jump over upcall_signature and loads its data segment from the
// immediate at upcall_segment_const_offset. The lab never executes them:
// control reaching their first byte goes to the native handlers, which read
// the constants from the images.
#include "platform/host/code_image.h"

#include "platform/host/entries.h"
#include "platform/host/host_context.h"
#include "platform/platform.h"

namespace {
constexpr uint8_t op_nop = 0x90;
constexpr uint8_t op_jmp_short = 0xEB;
constexpr uint8_t op_jmp_near = 0xE9;
constexpr uint8_t op_mov_ax_imm = 0xB8;
constexpr uint8_t op_mov_bx_imm = 0xBB;

void fill(Memory& mem, FarPtr at, uint16_t n, uint8_t v)
{
    for (uint16_t i = 0; i < n; ++i) mem.w8(far_add(at, i), v);
}

void place_entry(Memory& mem, FarPtr at)
{
    fill(mem, at, host_image_entry_bytes, op_nop);
    // jmp short over the 4 signature bytes, then mov ax, segment constant.
    mem.w8(far_add(at, entry_signature_offset - 2), op_jmp_short);
    mem.w8(far_add(at, entry_signature_offset - 1), sizeof entry_signature);
    mem.write(far_add(at, entry_signature_offset), entry_signature, sizeof entry_signature);
    mem.w8(far_add(at, entry_segment_const_offset - 1), op_mov_ax_imm);
    mem.w16(far_add(at, entry_segment_const_offset), 0);
}

void place_upcall(Memory& mem, FarPtr at)
{
    fill(mem, at, host_image_entry_bytes, op_nop);
    // 3-byte jmp over the signature; pushf, push ds, push bx; mov bx, constant.
    const uint8_t head[3] = {op_jmp_near, sizeof upcall_signature, 0};
    mem.write(at, head, sizeof head);
    mem.write(far_add(at, upcall_signature_offset), upcall_signature, sizeof upcall_signature);
    const uint8_t saves[3] = {0x9C, 0x1E, 0x53};
    mem.write(far_add(at, upcall_signature_offset + sizeof upcall_signature), saves, sizeof saves);
    mem.w8(far_add(at, upcall_segment_const_offset - 1), op_mov_bx_imm);
    mem.w16(far_add(at, upcall_segment_const_offset), 0);
}

static_assert(upcall_signature_offset + sizeof upcall_signature + 3 == upcall_segment_const_offset - 1,
              "the upcall image's saves end where its segment load begins");
static_assert(host_image_redir_entry >= host_image_start &&
                  host_image_rx_upcall + host_image_entry_bytes <= host_image_start + host_resident_code_bytes,
              "entry images lie in the resident code");
} // namespace

void host_place_image(Machine& m, uint16_t psp)
{
    fill(m.mem, FarPtr{host_image_start, psp}, host_resident_code_bytes + host_transient_bytes, 0);
    FarPtr entry{host_image_redir_entry, psp};
    FarPtr upcall{host_image_rx_upcall, psp};
    place_entry(m.mem, entry);
    place_upcall(m.mem, upcall);
    m.set_native(entry, host_redir_entry, "redir_entry");
    m.set_native(upcall, host_rx_upcall, "rx_upcall");
}

void host_remove_image(Machine& m, uint16_t psp)
{
    m.clear_native(FarPtr{host_image_redir_entry, psp});
    m.clear_native(FarPtr{host_image_rx_upcall, psp});
}

// ---- The program's code, as platform.h asks for it ----------------------

uint16_t plat_code_segment() { return host_ctx().code_seg; }
uint16_t plat_redir_entry_offset() { return host_image_redir_entry; }
uint16_t plat_rx_upcall_offset() { return host_image_rx_upcall; }
uint16_t plat_resident_code_bytes() { return host_resident_code_bytes; }
