// Requests answered in the caller's registers: disk information, set and get
// attributes. (Commit and the extended-attribute query are fixed answers in
// the dispatcher.) Disk information is also the installer's discovery probe,
// so its payloads bind that use too.
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/bytes.h"
#include "transport/far_helpers.h"
#include "transport/frame.h"

namespace redir {

// The status word of a disk-information reply is not an error code but the
// caller's AX (sectors per cluster, media descriptor): CF stays clear. The
// FreeDOS kernel takes the whole of AX as sectors per cluster in its
// extended free-space call (INT 21h AX=7303h), so there AH stays 0.
void handle_diskinfo()
{
    ReplyRef reply;
    if (transact(fn_diskinfo, 0, reply) != reply_len_diskinfo) return set_error(dos_err_file_not_found);
    ResidentBlock& b = rb();
    const uint8_t* p = reply.payload;
    b.caller_regs.ax = b.dos_kind == dos_kind_freedos ? static_cast<uint8_t>(reply.status) : reply.status;
    b.caller_regs.bx = le16(p);     // total clusters
    b.caller_regs.cx = le16(p + 2); // bytes per sector
    b.caller_regs.dx = le16(p + 4); // free clusters
}

void handle_setattr()
{
    uint8_t* p = request_payload();
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(p + 1, name, far_strlen(name));
    if (n == path_refused) return set_error(dos_err_file_not_found);
    p[0] = static_cast<uint8_t>(rb().stack_param_word); // the attribute byte DOS pushed
    ReplyRef reply;
    query(sub_setattr, static_cast<uint16_t>(n + 1), 0, dos_err_file_not_found, dos_err_file_not_found, reply);
}

void handle_getattr()
{
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(request_payload(), name, far_strlen(name));
    if (n == path_refused) return set_error(dos_err_file_not_found);
    ReplyRef reply;
    if (query(sub_getattr, n, reply_len_getattr, dos_err_file_not_found, code_status, reply) == net_no_reply) return;
    ResidentBlock& b = rb();
    const uint8_t* p = reply.payload;
    b.caller_regs.cx = le16(p);     // time
    b.caller_regs.dx = le16(p + 2); // date
    b.caller_regs.di = le16(p + 4); // size, low word
    b.caller_regs.bx = le16(p + 6); // size, high word
    b.caller_regs.ax = p[8];        // attributes, AH = 0
}

} // namespace redir
