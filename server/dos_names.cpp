// DOS name rules and short-name derivation.
#include "server/dos_names.h"

#include <string.h>

namespace corvane {

namespace {

constexpr char fcb_pad = ' ';
constexpr unsigned char first_national_byte = 0x80;
constexpr unsigned char del_byte = 0x7F;
constexpr char e5_stand_in = 0x05;
constexpr unsigned char e5_byte = 0xE5;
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

char page_upper(const CodePage& cp, char c) { return static_cast<char>(cp.upper(static_cast<uint8_t>(c))); }

bool fill_part(std::string_view text, size_t width, bool allow_wild, const CodePage& cp, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = page_upper(cp, text[i]);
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

// The characters of a host text that page `cp` can show in a short name,
// upper-cased: no blanks, nothing outside the page, and of a text that is
// not UTF-8 only its ASCII.
std::string shown_chars(std::string_view text, const CodePage& cp)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        uint8_t b = 0;
        if (!utf8_next(text, i, c)) {
            ++i;
            continue;
        }
        if (!cp.encode(c, b)) continue;
        char u = page_upper(cp, static_cast<char>(b));
        if (u != fcb_pad && dos_name_char(u)) out += u;
    }
    return out;
}

} // namespace

char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool dos_name_char(char c)
{
    auto b = static_cast<unsigned char>(c);
    if (b >= first_national_byte || b == del_byte || b == fcb_pad) return true;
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
    // A blank first is a character, as on FAT (the kernels that pass one
    // on store it); only a base of nothing but blanks is no name.
    if (out.base.empty()) return false;
    return out.ext.find('.') == std::string_view::npos;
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

bool parse_dos_component(std::string_view component, bool allow_wild, const CodePage& cp, FcbName& out)
{
    DosParts p;
    if (!split_dos_component(component, p)) return false;
    // A name that starts with E5h reaches the redirector from MS-DOS with
    // 05h in its place, as its FAT stores it (E5h there marks a free entry).
    bool e5_first = p.base[0] == e5_stand_in;
    if (e5_first) p.base.remove_prefix(1);
    if (!fill_part(p.base, fcb_base_len - (e5_first ? 1 : 0), allow_wild, cp, out.data() + (e5_first ? 1 : 0)))
        return false;
    if (e5_first) out[0] = static_cast<char>(e5_byte);
    return fill_part(p.ext, fcb_ext_len, allow_wild, cp, out.data() + fcb_base_len);
}

void undo_e5_stand_in(FcbName& n)
{
    if (n[0] == e5_stand_in) n[0] = static_cast<char>(e5_byte);
}

bool fcb_match(const FcbName& tmpl, const FcbName& name)
{
    for (size_t i = 0; i < fcb_name_len; ++i)
        if (tmpl[i] != wild_one && tmpl[i] != name[i]) return false;
    return true;
}

std::string fcb_to_text(const FcbName& n)
{
    // Only the blanks at the end of each part are padding.
    size_t base = fcb_base_len, ext = fcb_name_len;
    while (base > 0 && n[base - 1] == fcb_pad) --base;
    while (ext > fcb_base_len && n[ext - 1] == fcb_pad) --ext;
    std::string s(n.data(), base);
    if (ext > fcb_base_len) {
        s += '.';
        s.append(n.data() + fcb_base_len, ext - fcb_base_len);
    }
    return s;
}

bool fcb_to_host(const FcbName& n, const CodePage& cp, std::string& out) { return cp.to_utf8(fcb_to_text(n), out); }

bool host_name_as_dos(std::string_view host, const CodePage& cp, FcbName& out)
{
    std::string dos;
    if (!cp.from_utf8(host, dos)) return false;
    if (is_device_name(dos) || has_wildcard(dos)) return false;
    if (!parse_dos_component(dos, false, cp, out)) return false;
    // Shown as itself only when the DOS name says exactly the host name
    // (no blanks that the FCB form would drop).
    for (char& c : dos) c = page_upper(cp, c);
    return fcb_to_text(out) == dos;
}

FcbName mangle_host_name(std::string_view host, const CodePage& cp, unsigned round)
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
    for (char u : shown_chars(base, cp)) {
        if (n < mangle_prefix_len && u != mangle_mark) out[n++] = u;
    }
    if (n == 0) out[n++] = mangle_empty_prefix;
    out[n++] = mangle_mark;
    uint32_t h = fnv1a(host, round);
    uint16_t h16 = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = hex[(h16 >> shift) & 0xF];

    size_t e = fcb_base_len;
    for (char u : shown_chars(ext, cp))
        if (e < fcb_name_len) out[e++] = u;
    return out;
}

} // namespace corvane
