// VARDEL.COM runs qualify.S beside this file; this file is its model for the native build.
// The qualify-name call (OpenDOS only, where the installer serves it, and
// there for TRUENAME only): that kernel asks the redirector to qualify every
// name, as the program gave it; its TRUENAME fails for a network drive
// without an answer, and uses an answer as it stands. No query: the answer
// comes from the name and the drive's CDS alone.
//
// The TRUENAME table of tests/realmode/kernel_ways_test.cpp runs on both
// twins.
#include "redirector/handlers.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"
#include "wire/dos_errors.h"
#include "wire/payloads.h"

namespace redir {
namespace {

constexpr uint8_t path_sep = '\\';

// The qualify-name call works in the request payload area, which no query
// uses while it runs: the name as given, then the path to qualify (the
// drive's current directory and the name, for a relative name), then the
// result. The result's length stays below qualified_max, which leaves room
// for a closing '\\' and the NUL in the caller's 128-byte buffer.
constexpr uint16_t scratch_name = 0;
constexpr uint16_t scratch_path = sda_name_len;
constexpr uint16_t scratch_out = scratch_path + cds_path_len + sda_name_len;
constexpr uint8_t qualified_root = 2; // "X:"
constexpr uint8_t qualified_max = sda_name_len - 2;
constexpr uint8_t fcb_name_room = fcb_base_len, fcb_ext_room = fcb_ext_len;

} // namespace

// The name at the caller's DS:SI, on the drive req_drive (its own letter, or
// the current drive), qualified into the buffer at ES:DI as DOS keeps names:
// a relative name starts from the drive's current directory in its CDS; '/'
// as '\\', upper case, each name cut to 8 and its extension to 3
// characters, '*' filled out with '?'; an empty component and "." vanish,
// ".." takes the component before it away (never the drive's root). A name
// too long for the buffer is refused with "path not found".
void handle_qualify()
{
    ResidentBlock& b = rb();
    uint8_t* p = request_payload();
    far_copy(block_far(p + scratch_name), far_ptr(b.caller_regs.ds, b.caller_regs.si), sda_name_len);
    p[scratch_name + sda_name_len - 1] = 0;
    const uint8_t* name = p + scratch_name;
    if (name[1] == ':') name += 2;
    uint8_t* src = p + scratch_path;
    uint8_t* at = src;
    if (*name != path_sep && *name != '/') {
        FarPtr cds = far_add(b.cds_base, static_cast<uint16_t>(b.req_drive * cds_entry_size));
        far_copy(block_far(src), far_add(cds, cds_path + qualified_root), cds_path_len - qualified_root);
        src[cds_path_len - qualified_root - 1] = 0;
        while (*at) ++at;
        *at++ = path_sep;
    }
    while ((*at++ = *name++) != 0) {}

    uint8_t* const out = p + scratch_out;
    uint8_t* const root = out + qualified_root;
    out[0] = static_cast<uint8_t>('A' + b.req_drive);
    out[1] = ':';
    uint8_t* o = root;
    for (uint8_t c = 1; c;) {
        uint8_t* const start = o;
        *o++ = path_sep;
        // dots: how many characters the component has while they are all
        // dots; any other character makes it 3, more than "..".
        uint8_t room = fcb_name_room, dots = 0;
        while ((c = *src++) != 0 && c != path_sep && c != '/') {
            if (c == '.') {
                room = fcb_ext_room + 1; // the dot itself, then 3
                ++dots;
            } else {
                dots = 3;
                if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - ('a' - 'A'));
                if (c == '*') {
                    c = '?';
                    if (room > 1) --src; // the '*' again, until the room is filled
                }
            }
            if (room) {
                --room;
                if (o >= out + qualified_max) return set_error(err_path_not_found);
                *o++ = c;
            }
        }
        if (dots <= 2) {
            o = start; // "", "." and ".." leave nothing of their own
            if (dots == 2)
                while (o > root && *--o != path_sep) {}
        }
    }
    if (o == root) *o++ = path_sep;
    *o++ = 0;
    far_copy(caller_es_di(), block_far(out), static_cast<uint16_t>(o - out));
}

} // namespace redir
