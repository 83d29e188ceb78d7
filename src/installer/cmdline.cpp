// The command line parser and the hexadecimal text routines; see cmdline.h.
// Characters are compared as unsigned bytes. The code reads no constant
// data of its own (texts are compared character by character, digits are
// computed), so the real-mode build may keep it in the transient code area.
#include "installer/cmdline.h"

#include "platform/platform.h"
#include "state/resident_block.h"
#include "wire/frame.h"

namespace {

constexpr uint16_t mac_text_len = 17;
constexpr uint8_t mac_group_stride = 3; // two digits and a ":"

// Where plain char is signed, a byte of 80h up would be negative without this cast and fail the >=
// 'A' tests in is_drive_pair.
uint8_t byte_at(const char* s, uint16_t i) { return static_cast<uint8_t>(s[i]); }

// Length of s, counting no further than limit (enough to tell "exactly n").
uint16_t bounded_len(const char* s, uint16_t limit)
{
    uint16_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

// The -1 also covers the NUL, which is how hex_pair_value notices a text that ends early.
int16_t hex_digit_value(uint8_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    return -1;
}

// Expects 0..15, which hex_byte_text ensures by shift and mask; 14 gives 'A' + 4 = 'E'.
char hex_digit_text(uint8_t nibble) { return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10); }

// A drive letter's number: "a".."z" count as their letter, any other
// character as its value minus "A" (so "[" or bytes of 80h up exceed 25).
uint8_t drive_number(uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' : c - 'A'); }

// The length is tested first, so the indexed characters exist. Only a lower bound is set on the
// letters: "[-C" still counts as a pair and is refused by take_drive_pair.
bool is_drive_pair(const char* a)
{
    return bounded_len(a, 4) == 3 && byte_at(a, 0) >= 'A' && a[1] == '-' && byte_at(a, 2) >= 'A';
}

// The server's letter comes first: "F-C" gives server 5 and local 2, so map[2] becomes 5. Both
// range checks precede the map access, since local is its index. The duplicate test relies on
// vardel_main having set every entry to drive_unmapped before parsing.
int16_t take_drive_pair(const char* a)
{
    uint8_t server = drive_number(byte_at(a, 0));
    uint8_t local = drive_number(byte_at(a, 2));
    uint8_t* map = rb().unload.drive_map;
    if (local >= drive_count) return cmd_bad_drive;
    if (server >= drive_count) return cmd_bad_drive;
    if (map[local] != drive_unmapped) return cmd_bad_drive;
    map[local] = server;
    return cmd_ok;
}

int16_t take_pd_int(Options& opt, const char* value)
{
    if (bounded_len(value, 3) != 2) return cmd_bad_address;
    int16_t v = hex_pair_value(value);
    // Catches both -1 (not hexadecimal) and 00, because 0 in pd_int_req means that a driver is
    // searched for.
    if (v <= 0) return cmd_bad_value;
    opt.pd_int_req = static_cast<uint16_t>(v);
    return cmd_ok;
}

int16_t take_option(Options& opt, const char* a)
{
    if (a[1] == 0) return cmd_bad_form;
    const char* value = nullptr;
    // An empty value still makes the pointer non-null: "/q=" fails as cmd_bad_value, while "/p="
    // reaches take_pd_int and fails its length test.
    if (a[2] == '=')
        value = a + 3;
    else if (a[2] != 0)
        return cmd_bad_form;
    uint8_t letter = byte_at(a, 1);
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<uint8_t>(letter + ('a' - 'A'));
    uint8_t bit = 0;
    if (letter == 'q')
        bit = opt_quiet;
    else if (letter == 'n')
        bit = opt_no_checksum;
    else if (letter == 'u')
        bit = opt_unload;
    else if (letter == 'p')
        return value ? take_pd_int(opt, value) : cmd_bad_value;
    else
        return cmd_bad_option;
    if (value) return cmd_bad_value;
    opt.flags = static_cast<uint8_t>(opt.flags | bit);
    return cmd_ok;
}

bool is_discovery_address(const char* a) { return a[0] == ':' && a[1] == ':' && a[2] == 0; }

// "::" counts as an address too, so it cannot be combined with a MAC address. It only sets the
// flag; frm_dst is filled later by discover_server.
int16_t take_address(Options& opt, const char* a, bool& address_seen)
{
    if (address_seen) return cmd_bad_address;
    address_seen = true;
    if (is_discovery_address(a)) {
        opt.flags = static_cast<uint8_t>(opt.flags | opt_discover);
        return cmd_ok;
    }
    return mac_parse(&rb().tx_frame[frm_dst], a) == 0 ? cmd_ok : cmd_bad_address;
}

int16_t final_check(const Options& opt, bool pair_seen, bool address_seen)
{
    if (opt.flags & opt_unload) return (pair_seen || address_seen) ? cmd_bad_address : cmd_ok;
    return (pair_seen && address_seen) ? cmd_ok : cmd_incomplete;
}

} // namespace

int16_t cmdline_parse(Options& opt)
{
    bool pair_seen = false;
    bool address_seen = false;
    for (int16_t i = 1; i < opt.argc; ++i) {
        const char* a = opt.argv[i];
        int16_t rc;
        // An argument that is neither a pair nor an option is taken as an address, so an empty one
        // ends as cmd_bad_address.
        if (is_drive_pair(a)) {
            rc = take_drive_pair(a);
            pair_seen = true;
        } else if (a[0] == '/') {
            rc = take_option(opt, a);
        } else {
            rc = take_address(opt, a, address_seen);
        }
        if (rc != cmd_ok) return rc;
    }
    return final_check(opt, pair_seen, address_seen);
}

int16_t mac_parse(uint8_t* out, const char* text)
{
    // A limit of 18 tells 17 characters from more. The fixed offsets below depend on this:
    // separators at 2, 5, 8, 11 and 14, the last pair at 15.
    if (bounded_len(text, mac_text_len + 1) != mac_text_len) return -1;
    for (uint16_t i = 2; i < mac_text_len; i += mac_group_stride)
        if (text[i] != ':') return -1;
    for (uint16_t b = 0; b < frame_mac_len; ++b) {
        int16_t v = hex_pair_value(text + b * mac_group_stride);
        if (v < 0) return -1;
        out[b] = static_cast<uint8_t>(v);
    }
    return 0;
}

int16_t hex_pair_value(const char* text)
{
    int16_t hi = hex_digit_value(byte_at(text, 0));
    if (hi < 0) return -1;
    int16_t lo = hex_digit_value(byte_at(text, 1));
    if (lo < 0) return -1;
    // The 16-bit result keeps FFh (255) distinct from -1; "5E" gives 5 * 16 + 14 = 94.
    return static_cast<int16_t>(hi * 16 + lo);
}

void hex_byte_text(char* out, uint8_t value)
{
    out[0] = hex_digit_text(static_cast<uint8_t>(value >> 4));
    out[1] = hex_digit_text(static_cast<uint8_t>(value & 0x0F));
    // In install.cpp, mac_text and print_report overwrite this NUL with ':' or '$', as dos_print
    // needs a "$" at the end.
    out[2] = 0;
}
