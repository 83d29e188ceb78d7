// VARDEL.COM runs search.S beside this file; this file is its model for the native build.
// Find first (1Bh) and find next (1Ch). The matching is the server's; between
// calls the search lives only in the caller's search data block, where find
// first stores the template, the attribute mask and the server's two search
// values, and find next sends them back. The found entry goes to
// sda_found_entry only: DOS builds the caller's view of it from there, and a
// 32-byte copy behind a search block elsewhere could overrun a caller's
// 43-byte find buffer.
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

// Find first: the mask, then the path with the template as last component.
// A name shorter than 2 characters has no path to send and is refused with
// "path not found" (its payload length would otherwise wrap below zero).
uint16_t build_first(uint8_t* q)
{
    q[ff_rq_attr] = far_peek8(sda_at(sda_search_attr));
    uint16_t n = put_fn1_path(q + ff_rq_path);
    return n == path_refused ? path_refused : static_cast<uint16_t>(n + ff_rq_path);
}

uint16_t build_next(uint8_t* q, FarPtr sdb)
{
    put_le16(q + fn_rq_dir, far_peek16(far_add(sdb, sdb_dir_cluster)));
    put_le16(q + fn_rq_pos, far_peek16(far_add(sdb, sdb_dir_entry)));
    q[fn_rq_attr] = far_peek8(far_add(sdb, sdb_attr));
    far_copy(block_far(q + fn_rq_template), far_add(sdb, sdb_template), fcb_name_len);
    return fn_rq_len;
}

// The found entry, in sda_found_entry.
constexpr FieldMove found_entry[] = {
    // clang-format off
    {dirent_name, find_rp_name, fcb_name_len},
    {dirent_attr, find_rp_attr, 1},
    {dirent_time, find_rp_time, 2},
    {dirent_date, find_rp_date, 2},
    {dirent_size, find_rp_size, 4},
    // clang-format on
    fields_end,
};

// The server's two search values, into the search block.
constexpr FieldMove search_values[] = {
    {sdb_dir_cluster, find_rp_dir, 2},
    {sdb_dir_entry, find_rp_pos, 2},
    fields_end,
};

} // namespace

void handle_search(uint8_t sub)
{
    const bool first = sub == sub_findfirst;
    FarPtr sdb = first ? far_peek_ptr(sda_at(sda_dta)) : caller_es_di();
    uint8_t* q = request_payload();
    uint16_t len = first ? build_first(q) : build_next(q, sdb);
    if (len == path_refused) return set_error(err_path_not_found);
    ReplyRef reply;
    if (query(
            Ask{sub, reply_len_find, static_cast<uint8_t>(first ? err_file_not_found : err_no_more_files), code_status},
            len, reply) == net_no_reply)
        return;
    const uint8_t* p = reply.payload;
    FarPtr e = sda_at(sda_found_entry);
    fields_from_payload(e, p, found_entry);
    far_poke16(far_add(e, dirent_cluster), 0);
    if (first) {
        far_poke8(far_add(sdb, sdb_drive), static_cast<uint8_t>(rb().req_drive | sdb_drive_network));
        far_copy(far_add(sdb, sdb_template), sda_at(sda_fcb_name), fcb_name_len);
        far_poke8(far_add(sdb, sdb_attr), far_peek8(sda_at(sda_search_attr)));
    }
    fields_from_payload(sdb, p, search_values);
}

} // namespace redir
