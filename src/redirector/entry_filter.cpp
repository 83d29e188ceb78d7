// VARDEL.COM runs entry_filter.S beside this file; this file is its model for the native build.
// The INT 2Fh entry's sorting and serving, in the system's own terms. The
// platform entry code saves the caller's register record on the caller's
// stack, loads the data segment and stores stack_param_word; these routines
// then decide, on the caller's stack and before any copying, whether a call
// is the own multiplex id's, a served redirector request on a mapped drive,
// or something to pass on -- cheap tests first, because every INT 2Fh call
// of every program comes through here. VARDEL.COM sorts in its entry point
// itself (platform/dos/entries.S: redir_sort is its model) and serves with
// entry_filter.S (redir_serve).
#include <stddef.h>

#include "redirector/entry.h"
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/multiplex.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/payloads.h"

namespace {

constexpr uint8_t sft_drive_bits = sft_dev_drive_mask; // 0x3F

FarPtr rec_field(FarPtr rec, uint16_t off) { return far_add(rec, off); }
uint16_t rec_word(FarPtr rec, uint16_t off) { return far_peek16(rec_field(rec, off)); }
void set_rec_word(FarPtr rec, uint16_t off, uint16_t v) { far_poke16(rec_field(rec, off), v); }

constexpr uint16_t rec_es = offsetof(CallerRegs, es);
constexpr uint16_t rec_di = offsetof(CallerRegs, di);
constexpr uint16_t rec_ds = offsetof(CallerRegs, ds);
constexpr uint16_t rec_si = offsetof(CallerRegs, si);
constexpr uint16_t rec_bx = offsetof(CallerRegs, bx);
constexpr uint16_t rec_cx = offsetof(CallerRegs, cx);
constexpr uint16_t rec_ax = offsetof(CallerRegs, ax);

// A drive letter's number: 'a'..'z' and 'A'..'Z' give 0..25; any other byte
// gives a number that is no drive (the arithmetic wraps in 8 bits).
uint8_t letter_value(uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' : c - 'A'); }

// Where DOS tells the drive of each kind of request.
uint8_t request_drive(uint8_t sub, FarPtr rec)
{
    FarPtr es_di = far_ptr(rec_word(rec, rec_es), rec_word(rec, rec_di));
    if ((sub >= sub_close && sub <= sub_unlock_old) || sub == sub_seek_end || sub == sub_ext_attr)
        return far_peek8(far_add(es_di, sft_dev_info)) & sft_drive_bits; // the open file's SFT
    if (sub == sub_findnext) return far_peek8(redir::sda_at(sda_sdb + sdb_drive)) & sdb_drive_mask;
    if (sub == sub_diskinfo || sub == sub_findfirst) return letter_value(far_peek8(es_di)); // the drive's CDS
    if (sub == sub_qualify) {
        // Served for TRUENAME only: answered, any other name call of the
        // kernel's would take the name for one without a CDS (CD fails, find
        // first and create come as other calls). The name is as the program
        // gave it, at DS:SI: its own drive, or the current one.
        if (far_peek8(redir::sda_at(sda_dos_function)) != dos_fn_truename) return drive_count;
        FarPtr name = far_ptr(rec_word(rec, rec_ds), rec_word(rec, rec_si));
        if (far_peek8(far_add(name, 1)) != ':') return far_peek8(redir::sda_at(sda_current_drive));
        return letter_value(far_peek8(name));
    }
    return letter_value(far_peek8(redir::sda_at(sda_fn1))); // requests by name
}

// The two calls on the own multiplex id; false when the call is not one of them.
bool answer_own_id(FarPtr rec, uint8_t al)
{
    if (al == mux_fn_check) {
        set_rec_word(rec, rec_ax, static_cast<uint16_t>(rec_word(rec, rec_ax) | mux_answer_in_use));
        set_rec_word(rec, rec_bx, mux_ident_1);
        set_rec_word(rec, rec_cx, mux_ident_2);
        return true;
    }
    if (al == mux_fn_unload && rec_word(rec, rec_cx) == mux_ident_1) {
        uint16_t seg = plat_data_segment();
        set_rec_word(rec, rec_ax, 0);
        set_rec_word(rec, rec_bx, seg);
        set_rec_word(rec, rec_cx, unload_record_offset);
        rb().stack_param_word = seg;
        return true;
    }
    return false;
}

// sda_fcb_name from the last component of sda_fn1: spaces, then each
// character at an index that a dot sets to 8. A component too long for the
// 11 bytes is cut at the field's end: characters that would fall at index 11
// or later are dropped (a later dot still moves the index back to 8).
void build_fcb_name()
{
    FarPtr name = redir::sda_at(sda_fn1);
    FarPtr out = redir::sda_at(sda_fcb_name);
    const uint16_t len = far_strlen(name);
    uint16_t start = 0;
    for (uint16_t i = 0; i < len; ++i)
        if (far_peek8(far_add(name, i)) == '\\') start = static_cast<uint16_t>(i + 1);
    for (uint16_t i = 0; i < fcb_name_len; ++i) far_poke8(far_add(out, i), ' ');
    uint16_t at = 0;
    for (uint16_t i = start; i < len; ++i) {
        uint8_t c = far_peek8(far_add(name, i));
        if (c == '.')
            at = fcb_base_len;
        else if (at < fcb_name_len)
            far_poke8(far_add(out, at++), c);
    }
}

FarPtr caller_regs_far()
{
    ResidentBlock& b = rb();
    return far_add(block_far(&b), offsetof(ResidentBlock, caller_regs));
}

} // namespace

EntryAction redir_sort(FarPtr rec)
{
    ResidentBlock& b = rb();
    const uint16_t ax = rec_word(rec, rec_ax);
    const uint8_t ah = static_cast<uint8_t>(ax >> 8);
    const uint8_t al = static_cast<uint8_t>(ax);
    if (ah == b.mux_id) return answer_own_id(rec, al) ? EntryAction::answered : EntryAction::pass_on;
    if (ah != redir_ah || al == sub_install_check || al >= subfn_count || b.subfn_table[al] == subfn_not_served)
        return EntryAction::pass_on;
    const uint8_t drive = request_drive(al, rec);
    b.req_drive = drive;
    if (drive >= drive_count || b.unload.drive_map[drive] == drive_unmapped) return EntryAction::pass_on;
    return EntryAction::serve;
}

void redir_serve(FarPtr rec)
{
    const uint8_t sub = static_cast<uint8_t>(rec_word(rec, rec_ax));
    if (sub != sub_diskinfo && sub != sub_qualify) build_fcb_name();
    FarPtr regs = caller_regs_far();
    far_copy(regs, rec, sizeof(CallerRegs));
    redir_dispatch();
    far_copy(rec, regs, sizeof(CallerRegs));
}
