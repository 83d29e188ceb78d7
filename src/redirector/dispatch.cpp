// redir_dispatch and the small accessors every handler shares.
//
// The dispatcher resets the caller's result (AX = 0, CF clear), then runs the
// handler of the subfunction or one of the three fixed answers. The way a
// handler asks the server and reports an error is in ask.cpp.
#include "redirector/entry.h"
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/dos_errors.h"
#include "wire/frame.h"
#include "wire/payloads.h"

namespace redir {

uint8_t* request_payload() { return rb().tx_frame + frm_payload; }

FarPtr sda_at(uint16_t field) { return far_add(rb().sda_ptr, field); }

FarPtr caller_es_di()
{
    ResidentBlock& b = rb();
    return far_ptr(b.caller_regs.es, b.caller_regs.di);
}

FarPtr far_peek_ptr(FarPtr p) { return far_ptr(far_peek16(far_add(p, 2)), far_peek16(p)); }

FarPtr caller_regs_rec() { return block_far(&rb().caller_regs); }

} // namespace redir

using namespace redir;

void redir_dispatch()
{
    ResidentBlock& b = rb();
    uint8_t sub = static_cast<uint8_t>(b.caller_regs.ax);
    b.caller_regs.ax = 0;
    b.caller_regs.flags = static_cast<uint16_t>(b.caller_regs.flags & ~flag_cf);

    switch (sub) {
    case sub_rmdir:
    case sub_mkdir:
    case sub_chdir:
    case sub_delete: handle_path_op(sub); break;
    case sub_rename: handle_rename(); break;
    case sub_close: handle_close(); break;
    case sub_read: handle_read(); break;
    case sub_write: handle_write(); break;
    case sub_lock: handle_lock(); break;
    case sub_unlock_old: set_error(err_file_not_found); break; // unlocking goes through 0Ah, BL = 1
    case sub_diskinfo: handle_diskinfo(); break;
    case sub_setattr: handle_setattr(); break;
    case sub_getattr: handle_getattr(); break;
    case sub_open:
    case sub_create:
    case sub_extopen: handle_open(sub); break;
    case sub_findfirst:
    case sub_findnext: handle_search(sub); break;
    case sub_qualify: handle_qualify(); break;
    case sub_seek_end: handle_seek_end(); break;
    case sub_ext_attr: b.caller_regs.ax = err_file_not_found; break; // no extended attributes: AX = 2, CF clear
    default: break;                                                  // commit (07h), and anything else: success, AX = 0
    }
}
