// VARDEL.COM runs ask.S beside this file; this file is its model for the native build.
// Asking the server and the shared error outcome: transact, query and
// set_error, and the path a request sends (put_path, put_fn1_path). Every
// handler goes through these; the handler tables run on both twins.
#include "redirector/handlers.h"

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
    if (r == net_no_reply || r == net_too_long)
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

uint16_t put_path(uint8_t* dst, FarPtr name, uint16_t len)
{
    if (static_cast<int16_t>(len) < 2) return path_refused;
    uint16_t n = static_cast<uint16_t>(len - 2);
    far_copy(block_far(dst), far_add(name, 2), n);
    return n;
}

uint16_t put_fn1_path(uint8_t* dst)
{
    FarPtr name = sda_at(sda_fn1);
    return put_path(dst, name, far_strlen(name));
}

} // namespace redir
