// DOS names: the 8.3 form, its 11-byte FCB form, search templates, device
// names, and the short names given to host names that are not valid 8.3.
// DOS names are bytes of the client's code page, upper-cased as its kernel
// does; host names are UTF-8 (codepage.h converts).
//
// A short name is derived from the host name alone (a hash of its bytes), so
// it is the same in every listing and after a restart; a collision is solved
// by trying the next hash round, in host-name order (see dir_listing.cpp).
#pragma once
#include <array>
#include <stdint.h>
#include <string>
#include <string_view>

#include "server/codepage.h"
#include "wire/payloads.h"

namespace corvane {

using FcbName = std::array<char, fcb_name_len>;

// Byte allowed in a DOS name component (after upper-casing): what the
// kernels' FAT takes, national bytes, 7Fh and the space included (a space
// inside a name is a character; trailing ones are padding).
bool dos_name_char(char c);

// Upper-case ASCII only; other bytes unchanged.
char dos_upper(char c);

// A component as a client sends it, split at its first dot. Trailing blanks
// of either part are padding, as in a FAT directory entry (FCB calls pass
// names space-padded: "FCB     .TXT", "NOEXT   .   "), so they are dropped;
// a dot with nothing but padding after it leaves no extension; leading
// blanks are characters (" LEAD.TXT"). False for ".", "..", components
// without a base or with a second dot.
struct DosParts {
    std::string_view base;
    std::string_view ext;
};
bool split_dos_component(std::string_view component, DosParts& out);

// The character devices every DOS kernel has built in, which a name of the
// same base (any extension, any case) means in every directory.
enum class DosDevice {
    none,
    nul,   // the bit bucket: opens, swallows writes, reads as empty
    other, // CON, AUX, PRN, CLOCK$, COM1-COM4, LPT1-LPT3
};
DosDevice device_of(std::string_view component);
inline bool is_device_name(std::string_view component) { return device_of(component) != DosDevice::none; }

// Parses a component such as "README.TXT" into FCB form, upper-cased for
// page `cp`. With allow_wild, '?' and '*' are accepted ('*' fills the rest
// of its part with '?'). Returns false for anything that is not a DOS name.
bool parse_dos_component(std::string_view component, bool allow_wild, const CodePage& cp, FcbName& out);

// An FCB name or search template from MS-DOS carries 05h for a first byte
// E5h: the name's own byte again.
void undo_e5_stand_in(FcbName& n);

// True when the component holds '?' or '*'.
bool has_wildcard(std::string_view component);

// FCB template match: '?' matches any character, everything else exactly.
bool fcb_match(const FcbName& tmpl, const FcbName& name);

// "README.TXT" from the FCB form.
std::string fcb_to_text(const FcbName& n);

// The host name for a DOS name of page `cp`; false when a byte stands for
// no character there.
bool fcb_to_host(const FcbName& n, const CodePage& cp, std::string& out);

// The FCB form of a host name that is a valid 8.3 name in page `cp` (shown
// as itself, upper-cased as DOS does); false when the host name needs a
// short name instead.
bool host_name_as_dos(std::string_view host, const CodePage& cp, FcbName& out);

// The short name for a host name in collision round `round` (0 first); its
// prefix and extension keep the characters page `cp` can show.
FcbName mangle_host_name(std::string_view host, const CodePage& cp, unsigned round);

// Rounds tried before a host name is hidden as unrepresentable.
constexpr unsigned mangle_max_rounds = 32;

} // namespace corvane
