// VARDEL.COM runs dispatcher.S beside this file; this file is its model for the native build.
// redir_dispatch: resets the caller's result (AX = 0, CF clear), then runs
// the handler of the subfunction or one of the three fixed answers. Resident.
// The handler tables hold both twins to one behaviour.
#include "redirector/entry.h"
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/resident_block.h"
#include "wire/dos_errors.h"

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
