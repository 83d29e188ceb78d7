// DOS name rules and short-name derivation.
#include "server/dos_names.h"

#include <string.h>

namespace corvane {

namespace {

// Converts between dotted names and a fixed-width, space-padded, upper-case FCB form. Parsing
// splits a component at its dot and passes each half to fill_part, which checks every character
// and pads the rest. A host name is tried as a literal 8.3 name first; when host_name_as_dos
// refuses it, mangle_host_name builds a name from a readable prefix and a hash. Nothing here keeps
// state, so the caller detects collisions and asks again with a higher round.
constexpr char fcb_pad = ' ';
constexpr char wild_one = '?';
constexpr char wild_rest = '*';
// Characters of a short name's prefix; the hash part follows the tilde.
constexpr size_t mangle_prefix_len = 3;
constexpr char mangle_mark = '~';
constexpr char mangle_empty_prefix = '_';

// FNV-1a, 32 bits; folded to 16 bits for the short name.
constexpr uint32_t fnv_offset = 2166136261u;
constexpr uint32_t fnv_prime = 16777619u;

// Round 0 skips the second loop and gives the plain hash of the bytes, so the first short name
// depends on the host name alone.
uint32_t fnv1a(std::string_view s, unsigned round)
{
    uint32_t h = fnv_offset;
    for (unsigned char c : s) {
        h ^= c;
        h *= fnv_prime;
    }
    // Later rounds mix the round number in, so each round gives another name.
    for (unsigned r = round; r != 0; r >>= 8) {
        h ^= (r & 0xFF);
        h *= fnv_prime;
    }
    return h;
}

// Fails on a character outside the DOS set and on text longer than width. Empty text succeeds and
// leaves the part all padding. On failure the output may already be partly written.
bool fill_part(std::string_view text, size_t width, bool allow_wild, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = dos_upper(text[i]);
        if (allow_wild && c == wild_rest) {
            while (n < width) out[n++] = wild_one;
            // Anything after '*' in the same part is ignored, as DOS does.
            return true;
        }
        if (!(dos_name_char(c) || (allow_wild && c == wild_one))) return false;
        if (n == width) return false;
        out[n++] = c;
    }
    while (n < width) out[n++] = fcb_pad;
    return true;
}

} // namespace

char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool dos_name_char(char c)
{
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    // The zero test matters because strchr also finds the terminating NUL of its string.
    return c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool is_device_name(std::string_view component)
{
    size_t dot = component.find('.');
    std::string_view base = component.substr(0, dot);
    std::string up;
    for (char c : base) up += dos_upper(c);
    if (up == "CON" || up == "NUL" || up == "AUX" || up == "PRN") return true;
    // Exactly four characters are needed, so COM0 and COM10 are ordinary names.
    if (up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0))
        return up[3] >= '1' && up[3] <= '9';
    return false;
}

bool has_wildcard(std::string_view component) { return component.find_first_of("?*") != std::string_view::npos; }

bool parse_dos_component(std::string_view component, bool allow_wild, FcbName& out)
{
    if (component.empty() || component == "." || component == "..") return false;
    size_t dot = component.find('.');
    std::string_view base = component.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    if (base.empty()) return false;
    // A second dot is refused here, so "A.TAR.GZ" can't be a literal name and needs a short one.
    if (ext.find('.') != std::string_view::npos) return false;
    if (dot != std::string_view::npos && ext.empty()) return false; // "NAME." is not a stored name
    return fill_part(base, fcb_base_len, allow_wild, out.data()) &&
        fill_part(ext, fcb_ext_len, allow_wild, out.data() + fcb_base_len);
}

bool fcb_match(const FcbName& tmpl, const FcbName& name)
{
    for (size_t i = 0; i < fcb_name_len; ++i)
        if (tmpl[i] != wild_one && tmpl[i] != name[i]) return false;
    return true;
}

std::string fcb_to_text(const FcbName& n)
{
    std::string s;
    for (size_t i = 0; i < fcb_base_len && n[i] != fcb_pad; ++i) s += n[i];
    if (n[fcb_base_len] != fcb_pad) {
        s += '.';
        for (size_t i = fcb_base_len; i < fcb_name_len && n[i] != fcb_pad; ++i) s += n[i];
    }
    return s;
}

bool host_name_as_dos(std::string_view host, FcbName& out)
{
    // Device names are refused whatever their extension: "con.txt" gets a short name, whose tilde
    // keeps it from being taken for the device.
    if (is_device_name(host) || has_wildcard(host)) return false;
    return parse_dos_component(host, false, out);
}

FcbName mangle_host_name(std::string_view host, unsigned round)
{
    FcbName out;
    out.fill(fcb_pad);
    // Leading dots (hidden host files) do not start an extension.
    size_t start = host.find_first_not_of('.');
    std::string_view body = start == std::string_view::npos ? std::string_view{} : host.substr(start);
    // The last dot splits here, unlike in parsing: "a.tar.gz" has base "a.tar" and extension "gz".
    size_t dot = body.rfind('.');
    std::string_view base = body.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : body.substr(dot + 1);

    size_t n = 0;
    for (char c : base) {
        char u = dos_upper(c);
        // Unusable characters are skipped, not replaced, so "My Document.text" starts with "MYD"
        // and its extension becomes "TEX".
        if (n < mangle_prefix_len && dos_name_char(u) && u != mangle_mark) out[n++] = u;
    }
    if (n == 0) out[n++] = mangle_empty_prefix;
    out[n++] = mangle_mark;
    uint32_t h = fnv1a(host, round);
    // Both halves of the hash count: 0x12345678 folds to 0x1234 ^ 0x5678 = 0x444C, written as
    // "444C".
    uint16_t h16 = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = hex[(h16 >> shift) & 0xF];

    size_t e = fcb_base_len;
    for (char c : ext) {
        char u = dos_upper(c);
        if (e < fcb_name_len && dos_name_char(u)) out[e++] = u;
    }
    return out;
}

} // namespace corvane
