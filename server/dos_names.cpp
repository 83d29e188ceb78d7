// DOS name rules and short-name derivation.
#include "server/dos_names.h"

#include <string.h>

namespace corvane {

namespace {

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
    return c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

namespace {

std::string_view without_padding(std::string_view part)
{
    size_t end = part.find_last_not_of(fcb_pad);
    return end == std::string_view::npos ? std::string_view{} : part.substr(0, end + 1);
}

} // namespace

bool split_dos_component(std::string_view component, DosParts& out)
{
    size_t dot = component.find('.');
    out.base = without_padding(component.substr(0, dot));
    out.ext = dot == std::string_view::npos ? std::string_view{} : without_padding(component.substr(dot + 1));
    return !out.base.empty() && out.ext.find('.') == std::string_view::npos;
}

DosDevice device_of(std::string_view component)
{
    DosParts p;
    if (!split_dos_component(component, p) || p.base.size() > fcb_base_len) return DosDevice::none;
    std::string up;
    for (char c : p.base) up += dos_upper(c);
    if (up == "NUL") return DosDevice::nul;
    // COM5 and LPT4 and above are plain file names on every kernel tried,
    // unless a driver claims them.
    if (up == "CON" || up == "AUX" || up == "PRN" || up == "CLOCK$") return DosDevice::other;
    if (up.size() == 4 && up.compare(0, 3, "COM") == 0 && up[3] >= '1' && up[3] <= '4') return DosDevice::other;
    if (up.size() == 4 && up.compare(0, 3, "LPT") == 0 && up[3] >= '1' && up[3] <= '3') return DosDevice::other;
    return DosDevice::none;
}

bool has_wildcard(std::string_view component) { return component.find_first_of("?*") != std::string_view::npos; }

bool parse_dos_component(std::string_view component, bool allow_wild, FcbName& out)
{
    DosParts p;
    if (!split_dos_component(component, p)) return false;
    return fill_part(p.base, fcb_base_len, allow_wild, out.data()) &&
        fill_part(p.ext, fcb_ext_len, allow_wild, out.data() + fcb_base_len);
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
    if (is_device_name(host) || has_wildcard(host)) return false;
    if (!parse_dos_component(host, false, out)) return false;
    // Only a name that is its own 8.3 text: "tail." or "name .txt" would
    // lose their dot or blank and need a short name instead.
    std::string text = fcb_to_text(out);
    if (text.size() != host.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != dos_upper(host[i])) return false;
    return true;
}

FcbName mangle_host_name(std::string_view host, unsigned round)
{
    FcbName out;
    out.fill(fcb_pad);
    // Leading dots (hidden host files) do not start an extension.
    size_t start = host.find_first_not_of('.');
    std::string_view body = start == std::string_view::npos ? std::string_view{} : host.substr(start);
    size_t dot = body.rfind('.');
    std::string_view base = body.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : body.substr(dot + 1);

    size_t n = 0;
    for (char c : base) {
        char u = dos_upper(c);
        if (n < mangle_prefix_len && dos_name_char(u) && u != mangle_mark) out[n++] = u;
    }
    if (n == 0) out[n++] = mangle_empty_prefix;
    out[n++] = mangle_mark;
    uint32_t h = fnv1a(host, round);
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
