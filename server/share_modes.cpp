// The sharing table, as DOS documents it for opens on one machine, with the
// compatibility-mode cells for opens from two machines.
#include "server/share_modes.h"

#include "server/dos_codes.h"

namespace corvane {

namespace {

constexpr int access_count = 3;  // read, write, read/write
constexpr int sharing_count = 5; // compatibility, deny all, deny write, deny read, deny none
constexpr int rows = sharing_count * access_count;

// Y: granted. N: refused. R: granted only when the file is read-only.
// Compatibility after compatibility (the "R" and "N" cells of the first three
// columns in the first three rows) is always granted on the same machine.
constexpr char table[rows][rows + 1] = {
    //             new open: compat  deny-all deny-wr  deny-rd  deny-none
    //                       R W RW  R W RW   R W RW   R W RW   R W RW
    // clang-format off
    /* compat    R  */ "RNN" "NNN" "RNN" "NNN" "RNN",
    /* compat    W  */ "NNN" "NNN" "NNN" "NNN" "NNN",
    /* compat    RW */ "NNN" "NNN" "NNN" "NNN" "NNN",
    /* deny-all  R  */ "NNN" "NNN" "NNN" "NNN" "NNN",
    /* deny-all  W  */ "NNN" "NNN" "NNN" "NNN" "NNN",
    /* deny-all  RW */ "NNN" "NNN" "NNN" "NNN" "NNN",
    /* deny-wr   R  */ "RNN" "NNN" "YNN" "NNN" "YNN",
    /* deny-wr   W  */ "NNN" "NNN" "NNN" "YNN" "YNN",
    /* deny-wr   RW */ "NNN" "NNN" "NNN" "NNN" "YNN",
    /* deny-rd   R  */ "NNN" "NNN" "NYN" "NNN" "NYN",
    /* deny-rd   W  */ "NNN" "NNN" "NNN" "NYN" "NYN",
    /* deny-rd   RW */ "NNN" "NNN" "NNN" "NNN" "NYN",
    /* deny-none R  */ "RNN" "NNN" "YYY" "NNN" "YYY",
    /* deny-none W  */ "NNN" "NNN" "NNN" "YYY" "YYY",
    /* deny-none RW */ "NNN" "NNN" "NNN" "NNN" "YYY",
    // clang-format on
};

int index_of(const ShareOpen& o) { return o.sharing * access_count + o.access; }

} // namespace

bool sharing_allows(const ShareOpen& holder, const ShareOpen& opener, bool same_client, bool file_read_only)
{
    if (same_client && holder.sharing == share_compat && opener.sharing == share_compat) return true;
    char cell = table[index_of(holder)][index_of(opener)];
    return cell == 'Y' || (cell == 'R' && file_read_only);
}

} // namespace corvane
