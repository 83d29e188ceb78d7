// Server drives and DOS paths on them. A path from a query is checked as DOS
// text first (backslash-separated 8.3 components, no NUL, no "." or "..", no
// drive or host separators, no trailing backslash, a device name only as the
// last component), then walked through the listings of its directories, so
// every host name used afterwards is one the server listed itself beneath
// the share root. A device name never names a host file: the operations
// answer for the device as the kernel's own drive does.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "server/dir_listing.h"
#include "server/dos_names.h"
#include "server/fs_beneath.h"

namespace corvane {

struct ShareSpec {
    char letter = 'C';    // server drive letter, A-Z
    std::string host_dir; // host directory shared as that drive
    bool read_only = false;
};

struct Share {
    ShareSpec def;
    int index = 0; // position in the server's list (cache key)
    Fd root;       // O_PATH descriptor of the root directory
    FcbName label; // volume label shown by searches
};

// The longest path text the DOS side can send (its name buffer less the
// drive letter, colon and NUL).
constexpr size_t wire_path_max = 125;

struct DosPath {
    std::vector<FcbName> comps;         // empty for the root
    bool last_wild = false;             // the last component holds '?' or '*'
    DosDevice device = DosDevice::none; // the last component is a device name
};

// Checks a wire path of page `cp`. With allow_wild_last the last component may be a
// search template. Returns 0 or the DOS error for the refusal.
uint16_t parse_wire_path(const uint8_t* text, size_t len, bool allow_wild_last, const CodePage& cp, DosPath& out);

struct Resolved {
    std::string dir_rel;                       // host path of the directory holding the last component
    bool is_root = false;                      // the path is the share root itself
    FcbName name{};                            // last component (a template when wild)
    const DirEntry* entry = nullptr;           // the existing entry, when found
    DosDevice device = DosDevice::none;        // `name` is a device (never an entry)
    std::shared_ptr<const DirListing> listing; // keeps `entry` alive

    std::string host_rel() const { return entry ? rel_join(dir_rel, entry->host) : dir_rel; }
};

// Walks the directories of a parsed path, in the listings of page `cp`.
// Returns 0 (the last component may or may not exist, or is a device) or 3
// when a directory on the way is missing.
uint16_t resolve_path(const Share& share, DirCache& cache, const CodePage& cp, const DosPath& path, Resolved& out);

// Volume label of a share: the host directory's base name as a DOS name.
FcbName share_label(const std::string& host_dir);

} // namespace corvane
