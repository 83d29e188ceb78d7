// The INT 2Fh entry's work in the system's own terms, shared by both
// platforms' entry code. The platform entry saves the caller's register
// record on the caller's stack (ES DS DI SI BP SP BX DX CX AX, then the
// interrupt frame IP CS FLAGS), loads the data segment from its segment
// constant and stores stack_param_word; then it sorts the call, and either
// returns (answered), serves it on the private stack, or passes it on.
#pragma once
#include <stdint.h>

#include "state/far_ptr.h"

enum class EntryAction : uint8_t { answered, serve, pass_on };

// Sorting steps after the record is saved: the own multiplex id's two calls
// (answered into the record), the subfunction filter, the request's drive
// (stored in req_drive) and the drive map. record points at the saved ES.
EntryAction redir_sort(FarPtr record);

// Serving a sorted request (on the private stack): builds sda_fcb_name,
// copies the record into caller_regs, runs redir_dispatch, copies
// caller_regs back over the record.
void redir_serve(FarPtr record);

// The dispatcher: serves the request in caller_regs.
void redir_dispatch();
