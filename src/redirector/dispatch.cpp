// redir_dispatch and the reply conventions every handler shares.
//
// The dispatcher resets the caller's result (AX = 0, CF clear), then runs the
// handler of the subfunction or one of the three fixed answers. The helpers
// below are the one copy of the pattern "send, then judge no reply / wrong
// size / refused / success" that the handlers use; keeping it here keeps each
// handler down to its checks and its copies, which matters for resident size.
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

void set_error(uint16_t code)
{
    ResidentBlock& b = rb();
    b.caller_regs.ax = code;
    b.caller_regs.flags = static_cast<uint16_t>(b.caller_regs.flags | flag_cf);
}

uint16_t transact(uint8_t func, uint16_t payload_len, ReplyRef& reply)
{
    reply.status = 0;
    return net_transact(func, rb().req_drive, payload_len, reply, false);
}

// An Ask travels in one register, and no fixed reply length can be taken
// for len_any.
static_assert(sizeof(Ask) == 4);
static_assert(reply_len_open < len_any && reply_len_find < len_any && reply_len_write < len_any &&
              reply_len_seek < len_any && reply_len_getattr < len_any);

uint16_t query(Ask ask, uint16_t payload_len, ReplyRef& reply)
{
    uint16_t r = transact(ask.func, payload_len, reply);
    const bool bad_len = r != ask.expect && ask.expect != len_any;
    uint16_t code;
    if (r == net_no_reply)
        code = ask.no_reply_code;
    else if (bad_len && ask.bad_len_code != code_status)
        code = ask.bad_len_code;
    else if (bad_len || reply.status != 0)
        code = reply.status;
    else
        return r;
    set_error(code);
    return net_no_reply;
}

uint8_t* request_payload() { return rb().tx_frame + frm_payload; }

FarPtr sda_at(uint16_t field) { return far_add(rb().sda_ptr, field); }

FarPtr caller_es_di()
{
    ResidentBlock& b = rb();
    return far_ptr(b.caller_regs.es, b.caller_regs.di);
}

FarPtr far_peek_ptr(FarPtr p) { return far_ptr(far_peek16(far_add(p, 2)), far_peek16(p)); }

uint16_t put_path(uint8_t* dst, FarPtr name, uint16_t len)
{
    if (static_cast<int16_t>(len) < 2) return path_refused;
    uint16_t n = static_cast<uint16_t>(len - 2);
    far_copy(block_far(dst), far_add(name, 2), n);
    return n;
}

void fields_from_payload(FarPtr rec, const uint8_t* payload, const FieldMove* moves)
{
    for (; moves->len; ++moves) far_copy(far_add(rec, moves->rec), block_far(payload + moves->payload), moves->len);
}

FarPtr caller_regs_rec() { return block_far(&rb().caller_regs); }

uint16_t put_fn1_path(uint8_t* dst)
{
    FarPtr name = sda_at(sda_fn1);
    return put_path(dst, name, far_strlen(name));
}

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
