// Unload; see unload.h. Finding the copy, testing the INT 2Fh vector and
// the unload query only look, so a failure there leaves the copy working. From the restored INT 2Fh vector on nothing
// is checked any more: the vector first (DOS no longer enters the copy), then the packet driver handle (no more frames
// into its upcall), then the CDS entries, and the memory last, when nothing leads into it any more.
#include "installer/unload.h"

#include "installer/dos_services.h"
#include "installer/pktdrv.h"
#include "installer/support.h"
#include "installer/texts.h"
#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

#include <stddef.h>

namespace {

// The resident copy's UnloadRecord as this run reads it through the far
// pointer the copy hands out.
struct ResidentCopy {
    uint16_t block;
    FarPtr prev_int2f;
    uint16_t psp;
    uint16_t pd_handle;
    uint8_t pd_int;
    FarPtr drive_map;
};

// The multiplex call AL=01h with mux_ident_1 in CX: AX = 0, BX:CX = the
// UnloadRecord. False when the copy does not answer so.
bool query_copy(uint8_t id, ResidentCopy& copy)
{
    Regs r{};
    r.ax = dos_ax(id, mux_fn_unload);
    r.cx = mux_ident_1;
    plat_int2f(r);
    if (r.ax != 0) return false;
    FarPtr rec = far_ptr(r.bx, r.cx);
    copy.block = r.bx;
    copy.prev_int2f = far_ptr(far_peek16(far_add(rec, offsetof(UnloadRecord, prev_int2f_seg))),
                              far_peek16(far_add(rec, offsetof(UnloadRecord, prev_int2f_off))));
    copy.psp = far_peek16(far_add(rec, offsetof(UnloadRecord, resident_psp)));
    copy.pd_handle = far_peek16(far_add(rec, offsetof(UnloadRecord, pd_handle)));
    copy.pd_int = far_peek8(far_add(rec, offsetof(UnloadRecord, pd_int)));
    copy.drive_map = far_add(rec, offsetof(UnloadRecord, drive_map));
    return true;
}

// Function 3 at the driver of the copy's interrupt, with the copy's handle.
void release_handle(const ResidentCopy& copy)
{
    rb().pd_entry = dos_get_vector(copy.pd_int);
    rb().unload.pd_handle = copy.pd_handle;
    pd_release_type();
}

void switch_drives_off(const ResidentCopy& copy)
{
    for (uint8_t d = 0; d < drive_count; ++d) {
        if (far_peek8(far_add(copy.drive_map, d)) == drive_unmapped) continue;
        FarPtr cds = dos_cds_entry(d);
        if (!far_is_null(cds)) far_poke16(far_add(cds, cds_flags), 0);
    }
}

} // namespace

int unload_run(const Options& opt)
{
    uint8_t found = 0;
    uint8_t id = mux_scan(found);
    if (!found) {
        dos_print(msg_not_loaded);
        return 1;
    }
    if (!entry_signature_at(dos_get_vector(int2f_vector))) {
        dos_print(msg_hooked);
        return 1;
    }
    ResidentCopy copy{};
    if (!query_copy(id, copy)) {
        dos_print(msg_tsr_silent);
        return 1;
    }
    dos_set_vector(int2f_vector, copy.prev_int2f);
    release_handle(copy);
    switch_drives_off(copy);
    dos_free_block(copy.block);
    dos_free_block(copy.psp);
    if (!(opt.flags & opt_quiet)) dos_print(msg_unloaded);
    return 0;
}
