// DOS file sharing between an open a file already has and a new one: the
// table DOS 3 to 6.22 apply, with one row per holder (sharing mode and
// access) and one column per new open. A machine here is one client (one
// MAC): compatibility-mode opens are free among the opens of one machine,
// and towards another machine they act as deny-all, or as deny-write when
// the file is read-only and only read.
#pragma once
#include <stdint.h>

namespace corvane {

struct ShareOpen {
    uint8_t access = 0;  // read, write, read/write
    uint8_t sharing = 0; // compatibility, deny all, deny write, deny read, deny none
};

// False when the new open must be refused with a sharing violation. Access
// and sharing values must be in range (the open path refuses others before).
bool sharing_allows(const ShareOpen& holder, const ShareOpen& opener, bool same_client, bool file_read_only);

} // namespace corvane
