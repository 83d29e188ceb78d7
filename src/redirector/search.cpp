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
#include "transport/bytes.h"
#include "transport/far_helpers.h"
#include "transport/frame.h"

namespace redir {
namespace {

// Reply payload of both, by offset.
constexpr uint16_t found_attr = 0;
constexpr uint16_t found_name = 1; // 11 bytes, FCB form
constexpr uint16_t found_time = 12;
constexpr uint16_t found_date = 14;
constexpr uint16_t found_size = 16;
constexpr uint16_t found_dir_cluster = 20;
constexpr uint16_t found_dir_entry = 22;

// Find-next request: the search values, the mask and the template.
constexpr uint16_t next_attr = 4;
constexpr uint16_t next_template = 5;
constexpr uint16_t next_len = next_template + fcb_name_len; // 16

// Find first: the mask, then the path with the template as last component.
// A name shorter than 2 characters has no path to send and is refused with
// "path not found" (its payload length would otherwise wrap below zero).
uint16_t build_first(uint8_t* q)
{
    q[0] = far_peek8(sda_at(sda_search_attr));
    FarPtr name = sda_at(sda_fn1);
    uint16_t n = put_path(q + 1, name, far_strlen(name));
    return n == path_refused ? path_refused : static_cast<uint16_t>(n + 1);
}

uint16_t build_next(uint8_t* q, FarPtr sdb)
{
    put_le16(q, far_peek16(far_add(sdb, sdb_dir_cluster)));
    put_le16(q + 2, far_peek16(far_add(sdb, sdb_dir_entry)));
    q[next_attr] = far_peek8(far_add(sdb, sdb_attr));
    far_copy(block_far(q + next_template), far_add(sdb, sdb_template), fcb_name_len);
    return next_len;
}

void store_found(const uint8_t* p)
{
    FarPtr e = sda_at(sda_found_entry);
    far_copy(far_add(e, dirent_name), block_far(p + found_name), fcb_name_len);
    far_poke8(far_add(e, dirent_attr), p[found_attr]);
    far_poke16(far_add(e, dirent_time), le16(p + found_time));
    far_poke16(far_add(e, dirent_date), le16(p + found_date));
    far_poke16(far_add(e, dirent_cluster), 0);
    far_poke32(far_add(e, dirent_size), le32(p + found_size));
}

} // namespace

void handle_search(uint8_t sub)
{
    const bool first = sub == sub_findfirst;
    FarPtr sdb = first ? far_peek_ptr(sda_at(sda_dta)) : caller_es_di();
    uint8_t* q = request_payload();
    uint16_t len = first ? build_first(q) : build_next(q, sdb);
    if (len == path_refused) return set_error(dos_err_path_not_found);
    ReplyRef reply;
    if (query(sub, len, reply_len_find, first ? dos_err_file_not_found : dos_err_no_more_files, code_status, reply) ==
        net_no_reply)
        return;
    const uint8_t* p = reply.payload;
    store_found(p);
    if (first) {
        far_poke8(far_add(sdb, sdb_drive), static_cast<uint8_t>(rb().req_drive | sdb_drive_network));
        far_copy(far_add(sdb, sdb_template), sda_at(sda_fcb_name), fcb_name_len);
        far_poke8(far_add(sdb, sdb_attr), far_peek8(sda_at(sda_search_attr)));
    }
    far_poke16(far_add(sdb, sdb_dir_cluster), le16(p + found_dir_cluster));
    far_poke16(far_add(sdb, sdb_dir_entry), le16(p + found_dir_entry));
}

} // namespace redir
