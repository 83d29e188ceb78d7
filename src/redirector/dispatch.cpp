// The small accessors every handler shares: the request payload, the SDA's
// fields, the caller's ES:DI and registers as structures, and the loop that
// moves reply fields into a DOS structure. redir_dispatch itself is in
// dispatcher.cpp; the way a handler asks the server and reports an error is
// in ask.cpp.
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

void fields_from_payload(FarPtr rec, const uint8_t* payload, const FieldMove* moves)
{
    for (; moves->len; ++moves) far_copy(far_add(rec, moves->rec), block_far(payload + moves->payload), moves->len);
}

} // namespace redir
