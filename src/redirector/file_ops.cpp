// VARDEL.COM runs file_ops.S beside this file; this file is its model for the native build.
// Requests on an open file: close, read, write, lock/unlock, seek from end.
// Every query names the file by sft_file_id and tells the server absolute
// positions; these handlers keep sft_pos and sft_size up to date on the DOS
// side. Reads and writes go in chunks that fit one frame (1030 bytes read,
// 1024 written), and nothing a reply claims is trusted beyond what was asked:
// a read never copies more than its chunk into the caller's buffer, a write
// never counts more bytes than it sent.
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/bytes.h"
#include "wire/dos_errors.h"
#include "wire/payloads.h"

namespace redir {
namespace {

uint16_t sft_word(FarPtr sft, uint16_t field) { return far_peek16(far_add(sft, field)); }

// The 6-byte head of read and write requests: position, then the file id.
void put_pos_id(uint8_t* q, FarPtr sft, uint32_t pos)
{
    put_le32(q + read_rq_pos, pos);
    put_le16(q + read_rq_id, sft_word(sft, sft_file_id));
}

FarPtr caller_dta() { return far_peek_ptr(sda_at(sda_dta)); }

uint16_t smaller(uint16_t a, uint16_t b) { return a < b ? a : b; }

} // namespace

// The handle count drops first and stays dropped whatever the server says.
// The server hears of the close only when the last handle of the SFT goes:
// DOS closes each handle that DUP, DUP2 or a child process gave the SFT, and
// the others go on using the file. When a program set the file's time and
// date (DOS marks that in sft_dev_info) they travel with the close, for the
// host file to keep them. Only an empty reply with a refusal is reported.
void handle_close()
{
    FarPtr sft = caller_es_di();
    uint16_t handles = sft_word(sft, sft_handles);
    if (handles != 0) far_poke16(far_add(sft, sft_handles), static_cast<uint16_t>(handles - 1));
    if (handles > 1) return;
    uint8_t* q = request_payload();
    put_le16(q + close_rq_id, sft_word(sft, sft_file_id));
    uint16_t len = close_rq_len;
    if (sft_word(sft, sft_dev_info) & sft_dev_date_set) {
        put_le16(q + close_rq_time, sft_word(sft, sft_time));
        put_le16(q + close_rq_date, sft_word(sft, sft_date));
        len = close_rq_len_stamped;
    }
    ReplyRef reply;
    if (transact(fn_close, len, reply) == 0 && reply.status != 0) set_error(reply.status);
}

void handle_read()
{
    FarPtr sft = caller_es_di();
    if (far_peek8(far_add(sft, sft_open_mode)) & sft_access_write) return set_error(err_access_denied);
    ResidentBlock& b = rb();
    const uint16_t want = b.caller_regs.cx;
    const uint32_t pos = far_peek32(far_add(sft, sft_pos));
    FarPtr dta = caller_dta();
    uint8_t* q = request_payload();
    uint16_t done = 0;
    while (done != want) {
        uint16_t chunk = smaller(static_cast<uint16_t>(want - done), frame_max_payload);
        put_pos_id(q, sft, pos + done);
        put_le16(q + read_rq_count, chunk);
        ReplyRef reply;
        uint16_t r = query(Ask{fn_read, len_any, err_file_not_found, code_status}, read_rq_len, reply);
        if (r == net_no_reply) return;
        if (r > chunk) r = chunk; // bytes beyond the chunk were not asked for
        far_copy(far_add(dta, done), block_far(reply.payload), r);
        done = static_cast<uint16_t>(done + r);
        if (r < chunk) break; // end of file
    }
    far_poke32(far_add(sft, sft_pos), pos + done);
    b.caller_regs.cx = done;
}

// A write of CX = 0 is still sent, as a query without data bytes: DOS
// programs cut or extend a file at its current position this way, and the
// server sets the file's length to that position. sft_size follows.
void handle_write()
{
    FarPtr sft = caller_es_di();
    if ((far_peek8(far_add(sft, sft_open_mode)) & sft_access_mask) == 0) return set_error(err_access_denied);
    ResidentBlock& b = rb();
    FarPtr dta = caller_dta();
    uint8_t* q = request_payload();
    uint16_t remaining = b.caller_regs.cx;
    uint16_t done = 0;
    do {
        uint16_t chunk = smaller(remaining, frame_max_write_data);
        uint32_t pos = far_peek32(far_add(sft, sft_pos));
        put_pos_id(q, sft, pos);
        far_copy(block_far(q + write_rq_data), far_add(dta, done), chunk);
        ReplyRef reply;
        if (query(Ask{fn_write, reply_len_write, err_file_not_found, code_status},
                  static_cast<uint16_t>(chunk + write_rq_data), reply) == net_no_reply)
            return;
        uint16_t w = smaller(le16(reply.payload + write_rp_count), chunk); // never more than was sent
        done = static_cast<uint16_t>(done + w);
        remaining = static_cast<uint16_t>(remaining - w);
        b.caller_regs.cx = done;
        pos += w;
        far_poke32(far_add(sft, sft_pos), pos);
        if (chunk == 0 || pos > far_peek32(far_add(sft, sft_size))) far_poke32(far_add(sft, sft_size), pos);
        if (w != chunk) break; // a short write ends the call
    } while (remaining != 0);
}

// BL = 0 locks, BL = 1 unlocks. More than 128 ranges do not fit one query and
// are refused like an unknown BL, before anything is built or sent. A reply
// with a non-zero status fails with that status (33 for a region another
// machine holds: programs wait and retry on it); no reply, or a reply that
// carries a payload under status 0, fails with 2.
//
// OpenDOS 7.01 passes CX = 2 for every INT 21h AH=5Ch: the program's one
// range, then a record of its own that holds the function (0 lock, 1 unlock)
// as its start and 0 as its length. That second record is not the
// program's and is not sent: a second record of length 0 (which would lock
// nothing) is left out.
void handle_lock()
{
    ResidentBlock& b = rb();
    const uint8_t op = static_cast<uint8_t>(b.caller_regs.bx);
    const uint16_t ranges = b.caller_regs.cx;
    if (op > 1 || ranges > lock_max_ranges) return set_error(err_file_not_found);
    uint8_t* q = request_payload();
    uint16_t bytes = static_cast<uint16_t>(ranges * lock_record_len);
    put_le16(q + lock_rq_count, ranges);
    put_le16(q + lock_rq_id, sft_word(caller_es_di(), sft_file_id));
    far_copy(block_far(q + lock_rq_records), far_ptr(b.caller_regs.ds, b.caller_regs.dx), bytes);
    if (ranges == 2 &&
        le32(q + lock_rq_records + lock_record_len + lock_record_length) == 0) { // the second record's length
        q[lock_rq_count] = 1;                                                    // the count: the program's one range
        bytes = lock_record_len;
    }
    ReplyRef reply;
    uint16_t len = transact(static_cast<uint8_t>(fn_lock + op), static_cast<uint16_t>(bytes + lock_rq_records), reply);
    if (reply.status != 0) // transact leaves it 0 when no reply came
        set_error(reply.status);
    else if (len != 0)
        set_error(err_file_not_found);
}

// DOS sets sft_pos itself from the DX:AX this returns.
void handle_seek_end()
{
    ResidentBlock& b = rb();
    uint8_t* q = request_payload();
    put_le16(q + seek_rq_offset, b.caller_regs.dx);
    put_le16(q + seek_rq_offset + 2, b.caller_regs.cx);
    put_le16(q + seek_rq_id, sft_word(caller_es_di(), sft_file_id));
    ReplyRef reply;
    if (query(Ask{fn_seek_end, reply_len_seek, err_file_not_found, code_status}, seek_rq_len, reply) == net_no_reply)
        return;
    b.caller_regs.ax = le16(reply.payload + seek_rp_pos);
    b.caller_regs.dx = le16(reply.payload + seek_rp_pos + 2);
}

} // namespace redir
