// VARDEL.COM runs attr_disk.S beside this file; this file is its model for the native build.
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
namespace {

constexpr FieldMove regs_from_diskinfo[] = {
    // clang-format off
    {reg_bx, disk_rp_total, 2},
    {reg_cx, disk_rp_sector, 2},
    {reg_dx, disk_rp_free, 2},
    // clang-format on
    fields_end,
};

// The size's low word in DI, its high word in BX; the attribute byte in AL,
// with AH still 0 as the dispatcher left it.
constexpr FieldMove regs_from_getattr[] = {
    // clang-format off
    {reg_cx, getattr_rp_time, 2},
    {reg_dx, getattr_rp_date, 2},
    {reg_di, getattr_rp_size, 2},
    {reg_bx, getattr_rp_size + 2, 2},
    {reg_ax, getattr_rp_attr, 1},
    // clang-format on
    fields_end,
};

} // namespace

// The status word of a disk-information reply is not an error code but the
// caller's AX (sectors per cluster, media descriptor): CF stays clear. The
// FreeDOS kernel takes the whole of AX as sectors per cluster in its
// extended free-space call (INT 21h AX=7303h), so there AH stays 0.
void handle_diskinfo()
{
    ReplyRef reply;
    if (transact(fn_diskinfo, 0, reply) != reply_len_diskinfo) return set_error(err_file_not_found);
    ResidentBlock& b = rb();
    b.caller_regs.ax = b.dos_kind == dos_kind_freedos ? static_cast<uint8_t>(reply.status) : reply.status;
    fields_from_payload(caller_regs_rec(), reply.payload, regs_from_diskinfo);
}

void handle_setattr()
{
    uint8_t* p = request_payload();
    uint16_t n = put_fn1_path(p + setattr_rq_path);
    if (n == path_refused) return set_error(err_file_not_found);
    p[setattr_rq_attr] = static_cast<uint8_t>(rb().stack_param_word); // the attribute byte DOS pushed
    ReplyRef reply;
    query(Ask{fn_setattr, 0, err_file_not_found, err_file_not_found}, static_cast<uint16_t>(n + setattr_rq_path),
          reply);
}

void handle_getattr()
{
    uint16_t n = put_fn1_path(request_payload());
    if (n == path_refused) return set_error(err_file_not_found);
    ReplyRef reply;
    if (query(Ask{fn_getattr, reply_len_getattr, err_file_not_found, code_status}, n, reply) == net_no_reply) return;
    fields_from_payload(caller_regs_rec(), reply.payload, regs_from_getattr);
}

} // namespace redir
