// The installer support routines; see support.h. Signatures are compared as
// 32-bit words built at compile time, so nothing here reads constant data
// of its own.
#include "installer/support.h"

#include "installer/dos_services.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {

constexpr uint32_t signature_word(const uint8_t (&s)[4])
{
    return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
        (static_cast<uint32_t>(s[3]) << 24);
}

constexpr uint32_t entry_signature_word = signature_word(entry_signature);
constexpr uint32_t upcall_signature_word = signature_word(upcall_signature);

constexpr uint16_t cds_pointer_none = 0xFFFF; // FFFF:FFFF in the list of lists

FarPtr code_at(uint16_t off) { return far_ptr(plat_code_segment(), off); }

void load_cds_values()
{
    ResidentBlock& b = rb();
    b.cds_state = cds_state_usable;
    Regs r{};
    r.ax = dos_ax(dos_fn_list_of_lists);
    plat_int21(r);
    FarPtr lol = far_ptr(r.es, r.bx);
    b.lastdrive_count = far_peek8(far_add(lol, lol_lastdrive));
    FarPtr cds_slot = far_add(lol, lol_cds_ptr);
    b.cds_base = far_ptr(far_peek16(far_add(cds_slot, 2)), far_peek16(cds_slot));
    if (b.cds_base.off == cds_pointer_none && b.cds_base.seg == cds_pointer_none) b.cds_state = cds_state_none;
}

} // namespace

void dos_print(const char* text)
{
    FarPtr where = plat_text_far(text);
    Regs r{};
    r.ax = dos_ax(dos_fn_print);
    r.ds = where.seg;
    r.dx = where.off;
    plat_int21(r);
}

uint8_t mux_scan(uint8_t& found)
{
    found = 0;
    uint8_t candidate = 0;
    for (uint16_t id = mux_first_id; id <= mux_last_id; ++id) {
        Regs r{};
        r.ax = dos_ax(static_cast<uint8_t>(id), mux_fn_check);
        plat_int2f(r);
        uint8_t al = static_cast<uint8_t>(r.ax);
        if (al == mux_answer_free) {
            candidate = static_cast<uint8_t>(id);
        } else if (al == mux_answer_in_use && r.bx == mux_ident_1 && r.cx == mux_ident_2) {
            found = 1;
            return static_cast<uint8_t>(id);
        }
    }
    return candidate;
}

FarPtr dos_cds_entry(uint16_t drive)
{
    if (rb().cds_state == cds_state_unknown) load_cds_values();
    const ResidentBlock& b = rb();
    if (b.cds_state == cds_state_none) return far_ptr(0, 0);
    if (drive >= b.lastdrive_count) return far_ptr(0, 0);
    return far_add(b.cds_base, static_cast<uint16_t>(drive * cds_entry_size));
}

FarPtr dos_sda_address()
{
    Regs r{};
    r.ax = dos_ax_sda_address;
    plat_int21(r);
    return far_ptr(r.ds, r.si);
}

namespace {

// INT 21h with AX and BX; AX back, or 0 with the carry flag set.
uint16_t dos_call_ax_bx(uint16_t ax, uint16_t bx)
{
    Regs r{};
    r.ax = ax;
    r.bx = bx;
    plat_int21(r);
    return (r.flags & flag_cf) ? 0 : r.ax;
}

uint16_t dos_alloc(uint16_t strategy, uint16_t paragraphs)
{
    dos_call_ax_bx(dos_ax_set_strategy, strategy);
    return dos_call_ax_bx(dos_ax(dos_fn_alloc), paragraphs);
}

bool dos_resize(uint16_t seg, uint16_t paragraphs)
{
    Regs r{};
    r.ax = dos_ax(dos_fn_resize);
    r.es = seg;
    r.bx = paragraphs;
    plat_int21(r);
    return !(r.flags & flag_cf);
}

// The program's block ends with its data area (the start-up shrank it to
// that). Shrunk to end just below it, the block leaves the data area to DOS
// as a free block whose MCB takes the paragraph in front of it (kept free
// in the image for this), and the first fit in upper memory takes that very
// block back: no UMB below it had the room, or the last fit would have
// found it. Nothing runs between the two calls that could take the memory,
// and DOS writes only the MCBs, none inside the data area. If DOS does not
// give the block, the program's block grows back over its data area.
uint16_t take_own_data_area(uint16_t paragraphs)
{
    uint16_t psp = plat_code_segment();
    uint16_t data = plat_data_segment();
    uint16_t below = static_cast<uint16_t>(data - psp - 1);
    if (!dos_resize(psp, below)) return 0;
    uint16_t seg = dos_alloc(dos_strategy_upper_only | dos_strategy_first_fit, paragraphs);
    if (seg == 0) dos_resize(psp, static_cast<uint16_t>(data - psp + paragraphs));
    return seg;
}

} // namespace

uint16_t dos_alloc_high(uint16_t bytes)
{
    uint16_t paragraphs = static_cast<uint16_t>((static_cast<uint32_t>(bytes) + 15) >> 4);
    uint16_t saved = dos_call_ax_bx(dos_ax_get_strategy, 0);
    uint16_t seg = 0;
    if (plat_code_segment() >= conventional_top) {
        uint16_t linked = dos_call_ax_bx(dos_ax_get_umb_link, 0) & 0xFF;
        dos_call_ax_bx(dos_ax_set_umb_link, 1);
        seg = dos_alloc(dos_strategy_upper_only | dos_strategy_last_fit, paragraphs);
        if (seg == 0) seg = take_own_data_area(paragraphs);
        if (seg == 0) seg = dos_alloc(dos_strategy_last_fit, paragraphs);
        dos_call_ax_bx(dos_ax_set_strategy, saved);
        dos_call_ax_bx(dos_ax_set_umb_link, linked);
    } else {
        seg = dos_alloc(dos_strategy_last_fit, paragraphs);
        dos_call_ax_bx(dos_ax_set_strategy, saved);
    }
    return seg;
}

void dos_free_block(uint16_t seg)
{
    Regs r{};
    r.ax = dos_ax(dos_fn_free);
    r.es = seg;
    plat_int21(r);
}

bool entry_signature_at(FarPtr entry)
{
    return far_peek32(far_add(entry, entry_signature_offset)) == entry_signature_word;
}

int16_t bind_handlers()
{
    uint16_t block = plat_data_segment();
    FarPtr entry = code_at(plat_redir_entry_offset());
    if (!entry_signature_at(entry)) return -1;
    far_poke16(far_add(entry, entry_segment_const_offset), block);
    FarPtr upcall = code_at(plat_rx_upcall_offset());
    if (far_peek32(far_add(upcall, upcall_signature_offset)) != upcall_signature_word) return -1;
    far_poke16(far_add(upcall, upcall_segment_const_offset), block);
    return 0;
}

FarPtr dos_get_vector(uint8_t n)
{
    Regs r{};
    r.ax = dos_ax(dos_fn_get_vector, n);
    plat_int21(r);
    return far_ptr(r.es, r.bx);
}

void dos_set_vector(uint8_t n, FarPtr handler)
{
    Regs r{};
    r.ax = dos_ax(dos_fn_set_vector, n);
    r.ds = handler.seg;
    r.dx = handler.off;
    plat_int21(r);
}
