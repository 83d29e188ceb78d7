// The DOS file-sharing table as the tests expect it, for the server's own
// tests and for two lab PCs on one corvane. Rows: the open that holds the
// file (sharing mode, then access); columns: a later open. Every pair is a
// case, so each pair is also checked the other way round (its mirror cell).
//   Y  granted                 N  refused with a sharing violation
//   r  granted only when the file is read-only
//   s  granted to the same machine; to another only when the file is read-only
//   S  granted to the same machine only
// On a read-only file an open for writing is refused with "access denied"
// whatever the cell says, and no holder can write.
#pragma once
#include <cstdint>
#include <string>

namespace sharing_cases {

constexpr int modes = 15; // 5 sharing modes x 3 access values

// clang-format off
constexpr const char* grid[modes] = {
    //        later: compat  deny-all deny-wr deny-rd deny-none
    //               R W RW  R W RW   R W RW  R W RW  R W RW
    // clang-format off
    /* compat    R  */ "sSS" "NNN"  "rNN"  "NNN"  "rNN",
    /* compat    W  */ "SSS" "NNN"  "NNN"  "NNN"  "NNN",
    /* compat    RW */ "SSS" "NNN"  "NNN"  "NNN"  "NNN",
    /* deny-all  R  */ "NNN" "NNN"  "NNN"  "NNN"  "NNN",
    /* deny-all  W  */ "NNN" "NNN"  "NNN"  "NNN"  "NNN",
    /* deny-all  RW */ "NNN" "NNN"  "NNN"  "NNN"  "NNN",
    /* deny-wr   R  */ "rNN" "NNN"  "YNN"  "NNN"  "YNN",
    /* deny-wr   W  */ "NNN" "NNN"  "NNN"  "YNN"  "YNN",
    /* deny-wr   RW */ "NNN" "NNN"  "NNN"  "NNN"  "YNN",
    /* deny-rd   R  */ "NNN" "NNN"  "NYN"  "NNN"  "NYN",
    /* deny-rd   W  */ "NNN" "NNN"  "NNN"  "NYN"  "NYN",
    /* deny-rd   RW */ "NNN" "NNN"  "NNN"  "NNN"  "NYN",
    /* deny-none R  */ "rNN" "NNN"  "YYY"  "NNN"  "YYY",
    /* deny-none W  */ "NNN" "NNN"  "NNN"  "YYY"  "YYY",
    /* deny-none RW */ "NNN" "NNN"  "NNN"  "NNN"  "YYY",
    // clang-format on
};
// clang-format on

// The open mode byte of row or column i: sharing mode << 4 | access.
inline uint8_t mode_of(int i) { return static_cast<uint8_t>((i / 3) << 4 | (i % 3)); }
inline bool writes(int i) { return i % 3 != 0; }

constexpr uint16_t granted = 0, access_denied = 5, sharing_violation = 32;

// What the later open must get.
inline uint16_t expected(int holder, int later, bool same_machine, bool read_only)
{
    if (read_only && writes(later)) return access_denied;
    switch (grid[holder][later]) {
    case 'Y': return granted;
    case 'r': return read_only ? granted : sharing_violation;
    case 's': return same_machine || read_only ? granted : sharing_violation;
    case 'S': return same_machine ? granted : sharing_violation;
    default: return sharing_violation;
    }
}

inline std::string describe(int holder, int later, bool same_machine, bool read_only)
{
    static const char* const sharing[] = {"compat", "deny-all", "deny-write", "deny-read", "deny-none"};
    static const char* const access[] = {"R", "W", "RW"};
    return std::string(sharing[holder / 3]) + " " + access[holder % 3] + " then " + sharing[later / 3] + " " +
        access[later % 3] + (same_machine ? ", same machine" : ", other machine") +
        (read_only ? ", read-only file" : "");
}

} // namespace sharing_cases
