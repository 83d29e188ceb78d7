// Requests answered in the caller's registers: disk information, set and get
// attributes. (Commit and the extended-attribute query are fixed answers in
// the dispatcher.) Disk information is also the installer's discovery probe,
// so its payloads bind that use too.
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

// The status word of a disk-information reply is not an error code but the
// caller's AX (sectors per cluster, media descriptor): CF stays clear. The
// FreeDOS kernel takes the whole of AX as sectors per cluster in its
// extended free-space call (INT 21h AX=7303h), so there AH stays 0.
void handle_diskinfo()
{
    ReplyRef reply;
    if (transact(fn_diskinfo, 0, reply) != reply_len_diskinfo) return set_error(err_file_not_found);
    ResidentBlock& b = rb();
    const uint8_t* p = reply.payload;
    b.caller_regs.ax = b.dos_kind == dos_kind_freedos ? static_cast<uint8_t>(reply.status) : reply.status;
    b.caller_regs.bx = le16(p + disk_rp_total);
    b.caller_regs.cx = le16(p + disk_rp_sector);
    b.caller_regs.dx = le16(p + disk_rp_free);
}

void handle_setattr()
{
    uint8_t* p = request_payload();
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(p + setattr_rq_path, name, far_strlen(name));
    if (n == path_refused) return set_error(err_file_not_found);
    p[setattr_rq_attr] = static_cast<uint8_t>(rb().stack_param_word); // the attribute byte DOS pushed
    ReplyRef reply;
    query(fn_setattr, static_cast<uint16_t>(n + setattr_rq_path), 0, err_file_not_found, err_file_not_found, reply);
}

void handle_getattr()
{
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(request_payload(), name, far_strlen(name));
    if (n == path_refused) return set_error(err_file_not_found);
    ReplyRef reply;
    if (query(fn_getattr, n, reply_len_getattr, err_file_not_found, code_status, reply) == net_no_reply) return;
    ResidentBlock& b = rb();
    const uint8_t* p = reply.payload;
    b.caller_regs.cx = le16(p + getattr_rp_time);
    b.caller_regs.dx = le16(p + getattr_rp_date);
    b.caller_regs.di = le16(p + getattr_rp_size);     // low word
    b.caller_regs.bx = le16(p + getattr_rp_size + 2); // high word
    b.caller_regs.ax = p[getattr_rp_attr];            // AH = 0
}

} // namespace redir
