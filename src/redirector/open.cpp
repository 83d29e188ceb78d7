// VARDEL.COM runs open.S beside this file; this file is its model for the native build.
// Open (16h), create (17h) and extended open/create (2Eh): one handler, one
// query whose function code is the subfunction itself. The handler forwards
// DOS's mode, attributes and action untouched and, on success, fills the SFT
// so completely that every later request on the file works from the SFT
// alone: the drive in sft_dev_info, the server's file id in sft_file_id.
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

// sft_local_info as a remote file leaves it: no cluster, no directory entry.
constexpr uint32_t local_none32 = 0xFFFFFFFF; // words 19h and 1Bh
constexpr uint8_t local_none8 = 0xFF;

// The reply's time, date and size (bytes 12-19) lie in the order of
// sft_time, sft_date and sft_size, so they go over in one copy.
static_assert(sft_date == sft_time + 2 && sft_size == sft_date + 2 && open_rp_date == open_rp_time + 2 &&
              open_rp_size == open_rp_date + 2);
constexpr uint16_t time_date_size_len = 8;

// What the reply gives the SFT.
constexpr FieldMove sft_from_open[] = {
    // clang-format off
    {sft_attr, open_rp_attr, 1},
    {sft_file_id, open_rp_id, 2},
    {sft_time, open_rp_time, time_date_size_len},
    {sft_open_mode, open_rp_mode, 1}, // low byte only; DOS keeps the high byte
    {sft_name, open_rp_name, fcb_name_len},
    // clang-format on
    fields_end,
};

void fill_sft(FarPtr sft, const uint8_t* p)
{
    fields_from_payload(sft, p, sft_from_open);
    far_poke16(far_add(sft, sft_dev_info), static_cast<uint16_t>(sft_dev_remote | sft_dev_unwritten | rb().req_drive));
    far_poke32(far_add(sft, sft_dev_ptr), 0);
    far_poke32(far_add(sft, sft_pos), 0);
    far_poke32(far_add(sft, sft_local_info), local_none32);
    far_poke16(far_add(sft, sft_local_info + 4), 0);
    far_poke8(far_add(sft, sft_local_info + 6), local_none8);
}

} // namespace

void handle_open(uint8_t sub)
{
    uint8_t* q = request_payload();
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(q + open_rq_path, name, name_len_no_wild(name));
    ResidentBlock& b = rb();
    if (n == path_refused) {
        // OpenDOS hands names over with their wildcards; its own drive
        // refuses them with "file not found".
        bool wild = b.dos_kind == dos_kind_opendos && name_len_no_wild(name) == path_refused;
        return set_error(wild ? err_file_not_found : err_path_not_found);
    }
    uint16_t param = b.stack_param_word;
    uint16_t action = far_peek16(sda_at(sda_ext_action));
    // MS-DOS 7 and 8 push the open mode for an extended open, keep the
    // attributes in the SDA word before it, and pass the action word as the
    // program gave it, flags of the long-name calls in its high byte
    // included (COMMAND.COM asks 0101h). The server is told the attributes
    // and the action proper, as MS-DOS 5 and 6 give them.
    if (sub == sub_extopen && b.dos_kind == dos_kind_msdos7) {
        param = far_peek16(sda_at(sda_ext_attr));
        action = static_cast<uint8_t>(action);
    }
    put_le16(q + open_rq_param, param);
    put_le16(q + open_rq_action, action);
    put_le16(q + open_rq_mode, far_peek16(sda_at(sda_ext_mode)));
    ReplyRef reply;
    if (query(Ask{sub, reply_len_open, err_file_not_found, code_status}, static_cast<uint16_t>(n + open_rq_path),
              reply) == net_no_reply)
        return;
    if (sub == sub_extopen) {
        uint16_t taken = le16(reply.payload + open_rp_action);
        b.caller_regs.cx = taken;
        // MS-DOS 7 and 8 give the caller the CX of its own saved registers.
        if (b.dos_kind == dos_kind_msdos7)
            far_poke16(far_add(far_peek_ptr(sda_at(sda_user_regs_msdos7)), user_regs_cx), taken);
    }
    fill_sft(caller_es_di(), reply.payload);
}

} // namespace redir
