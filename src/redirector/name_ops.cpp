// VARDEL.COM runs name_ops.S beside this file; this file is its model for the native build.
// Requests that act on a path name alone: remove, make and change directory,
// delete, rename. Each sends the path (sda_fn1 without drive letter and colon;
// the drive travels in the frame header) and turns the reply's status into
// AX and CF. Nothing is written into DOS's structures. (The qualify-name
// call, which needs no server, is in qualify.cpp.)
#include "redirector/handlers.h"
#include "redirector/subfn.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/dos_errors.h"
#include "wire/payloads.h"

namespace redir {
namespace {

constexpr uint8_t path_sep = '\\';
// How the kernel writes a device's name in sda_fn2: "X:/NUL".
constexpr uint8_t device_sep = '/';
constexpr uint16_t name_path_at = 2; // after the drive letter and colon

bool is_root(FarPtr name)
{
    return far_peek8(far_add(name, name_path_at)) == path_sep && far_peek8(far_add(name, name_path_at + 1)) == 0;
}

// Whether the drive's current directory (the CDS at sda_cur_cds) is its root.
bool root_is_current() { return is_root(far_add(far_peek_ptr(sda_at(sda_cur_cds)), cds_path)); }

// Whether removing sda_fn1 would remove the drive's current directory or one
// of its parents: sda_fn1 must be a leading part of the current directory's
// cds_path, and the match must end at a component boundary -- at the end of
// cds_path, before one of its backslashes, or after a backslash that ends
// sda_fn1 (the root). A sibling whose name merely begins the same (FOO while
// the current directory is FOOBAR) is not refused. The comparison is on the
// bytes, case-sensitive, and never reads past the 67 bytes of cds_path.
bool removes_current_dir()
{
    FarPtr name = sda_at(sda_fn1);
    FarPtr cur = far_peek_ptr(sda_at(sda_cur_cds));
    uint16_t i = 0;
    for (;; ++i) {
        uint8_t c = far_peek8(far_add(name, i)); // i stays below cds_path_len, inside sda_fn1
        if (c == 0) break;
        if (i == cds_path_len || c != far_peek8(far_add(cur, i))) return false;
    }
    if (i == 0) return true; // an empty name leads every path
    uint8_t next = i < cds_path_len ? far_peek8(far_add(cur, i)) : 0;
    return next == 0 || next == path_sep || far_peek8(far_add(name, i - 1)) == path_sep;
}

} // namespace

void handle_path_op(uint8_t sub)
{
    // A drive's root can never be removed: "access denied", as the kernels'
    // FAT drives answer -- FreeDOS's says "current directory" while the root
    // is the current one.
    if (sub == sub_rmdir && is_root(sda_at(sda_fn1)) && !(rb().dos_kind == dos_kind_freedos && root_is_current()))
        return set_error(err_access_denied);
    if (sub == sub_rmdir && removes_current_dir()) return set_error(err_current_dir);
    const bool del = sub == sub_delete;
    // Change directory answers every failure with "path not found", the
    // others with "file not found"; a delete hands a wrong-sized reply's
    // status on, and a short name is "path not found" except for delete.
    const uint8_t code = sub == sub_chdir ? err_path_not_found : err_file_not_found;
    // OpenDOS hands INT 21h AH=41h's name over with its wildcards, which its
    // own drive refuses: only the FCB delete (AH=13h) takes a pattern.
    if (del && rb().dos_kind == dos_kind_opendos && far_peek8(sda_at(sda_dos_function)) == dos_fn_delete &&
        name_len_no_wild(sda_at(sda_fn1)) == path_refused)
        return set_error(err_file_not_found);
    uint8_t* q = request_payload();
    uint16_t n = put_fn1_path(q);
    if (n == path_refused) return set_error(del ? err_file_not_found : err_path_not_found);
    // FreeDOS hands over a change of directory to "\DIR\" as it came; its
    // own drive takes it as "\DIR" (the other kernels refuse it).
    if (sub == sub_chdir && rb().dos_kind == dos_kind_freedos && n > 1 && q[n - 1] == path_sep) --n;
    ReplyRef reply;
    query(Ask{sub, 0, code, del ? code_status : code}, n, reply);
}

void handle_rename()
{
    FarPtr from = sda_at(sda_fn1);
    FarPtr to = sda_at(sda_fn2);
    // MS-DOS 7 and 8 hand over a rename whose new name is a device or lies on
    // another drive. A device is never a new name; "not the same device"
    // would make a moving program copy the file there and delete it.
    if (far_peek8(far_add(to, name_path_at)) == device_sep) return set_error(err_access_denied);
    if (far_peek8(from) != far_peek8(to)) return set_error(err_not_same_device);
    // OpenDOS: AH=56h with a wildcard in either name, which its own drive
    // refuses with "file not found" (the FCB rename, AH=17h, takes patterns).
    if (rb().dos_kind == dos_kind_opendos && far_peek8(sda_at(sda_dos_function)) == dos_fn_rename &&
        (name_len_no_wild(from) == path_refused || name_len_no_wild(to) == path_refused))
        return set_error(err_file_not_found);
    uint8_t* p = request_payload();
    uint16_t n_old = put_fn1_path(p + rename_rq_old);
    if (n_old == path_refused) return set_error(err_file_not_found);
    p[rename_rq_old_len] = static_cast<uint8_t>(n_old);
    uint16_t n_new = put_path(p + rename_rq_old + n_old, to, name_len_no_wild(to));
    if (n_new == path_refused) return set_error(err_path_not_found);
    ReplyRef reply;
    query(Ask{fn_rename, 0, err_file_not_found, err_file_not_found},
          static_cast<uint16_t>(rename_rq_old + n_old + n_new), reply);
}

} // namespace redir
