// What the redirector's handlers share: the reply-judging pattern, the error
// outcome, the request payload area, and the way names and DOS structures are
// reached. Every handler follows the same shape -- check locally, build the
// payload in tx_frame, ask the server once, judge the reply, copy results --
// so the judging lives here once instead of in each handler.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "state/far_ptr.h"
#include "state/resident_block.h"
#include "transport/exchange.h"

namespace redir {

// ---- Outcomes --------------------------------------------------------------
// Error outcome: AX of caller_regs = code, CF set.
void set_error(uint16_t code);

// ---- Asking the server -----------------------------------------------------
// One query for the request's drive (req_drive), discovery off. The result is
// net_transact's: the reply payload length, net_no_reply or net_too_long.
// reply.status reads 0 when no reply was accepted.
uint16_t transact(uint8_t func, uint16_t payload_len, ReplyRef& reply);

// How a reply of the wrong size is answered: with a fixed code, or with
// code_status, the reply's own status word.
constexpr uint8_t code_status = 0;
// Expected length that accepts a reply of any size.
constexpr uint8_t len_any = 0xFF;

// What a query asks and how its reply is judged: the function code, the
// reply payload length expected (every fixed reply is shorter than len_any),
// the error code for no reply and the one for a reply of the wrong size.
// Four bytes, which travel in one register.
struct Ask {
    uint8_t func;
    uint8_t expect;
    uint8_t no_reply_code;
    uint8_t bad_len_code;
};

// transact, then judge the result in the shared order: no valid reply (or a
// query too long to send) -> error no_reply_code; a length other than expect -> error bad_len_code (or
// the status); a status other than 0 -> error with the status. Returns the
// reply payload length when the reply is usable, net_no_reply once the error
// outcome is written.
uint16_t query(Ask ask, uint16_t payload_len, ReplyRef& reply);

// ---- Where things are ------------------------------------------------------
uint8_t* request_payload(); // frm_payload of tx_frame
FarPtr sda_at(uint16_t field);
FarPtr caller_es_di(); // the SFT or search block at the caller's ES:DI
FarPtr far_peek_ptr(FarPtr p);

// Path on the wire: the name at `name` from its third character on (without
// drive letter and colon), copied to dst. len is the name's measured length
// (far_strlen or name_len_no_wild). Returns the number of bytes copied, or
// path_refused -- nothing copied -- when len is below 2 or 0xFFFF.
constexpr uint16_t path_refused = 0xFFFF;
uint16_t put_path(uint8_t* dst, FarPtr name, uint16_t len);
// put_path of sda_fn1, measured with far_strlen: the path of most requests.
uint16_t put_fn1_path(uint8_t* dst);

// ---- Moving fields ---------------------------------------------------------
// Much of a handler's work is moving reply fields into a DOS structure (or
// caller_regs); a table of moves says which, in the layout names, and one
// loop does them. Offsets and lengths fit a byte, which the
// brace initialisation checks at compile time; a table ends with
// fields_end.
struct FieldMove {
    uint8_t rec;     // offset in the structure
    uint8_t payload; // offset in the payload
    uint8_t len;     // 0: the end of the table
};
constexpr FieldMove fields_end = {0, 0, 0};
// Payload fields into the structure at rec.
void fields_from_payload(FarPtr rec, const uint8_t* payload, const FieldMove* moves);
FarPtr caller_regs_rec(); // caller_regs as a structure to move fields into
constexpr uint8_t reg_ax = offsetof(CallerRegs, ax), reg_bx = offsetof(CallerRegs, bx),
                  reg_cx = offsetof(CallerRegs, cx), reg_dx = offsetof(CallerRegs, dx),
                  reg_di = offsetof(CallerRegs, di);

// ---- Handlers, one group per source ---------------------------------------
void handle_path_op(uint8_t sub); // rmdir, mkdir, chdir, delete (name_ops.cpp)
void handle_rename();
void handle_qualify();  // qualify.cpp: OpenDOS, the canonical form of a name
void handle_diskinfo(); // attr_disk.cpp
void handle_setattr();
void handle_getattr();
void handle_open(uint8_t sub); // open.cpp: open, create, extended open
void handle_close();           // file_ops.cpp
void handle_read();
void handle_write();
void handle_lock();
void handle_seek_end();
void handle_search(uint8_t sub); // search.cpp: find first, find next

} // namespace redir
