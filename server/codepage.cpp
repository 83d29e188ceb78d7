// Code pages read from iconv: the byte table, the reverse map and the DOS
// upper-case table of each page.
#include "server/codepage.h"

#include <algorithm>
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

namespace corvane {

namespace {

// The single-byte DOS pages, by number; those the system's iconv opens as
// IBMn or CPn are the ones corvane speaks.
constexpr uint16_t dos_page_numbers[] = {437, 720, 737, 775,  808,  848,  849,  850,  851,  852,  853,  855,  856,
                                         857, 858, 859, 860,  861,  862,  863,  864,  865,  866,  867,  868,  869,
                                         872, 874, 991, 1117, 1118, 1119, 1125, 1131, 3012, 3021, 3845, 3846, 3848};

constexpr uint8_t first_high = 0x80;

// An iconv descriptor that closes itself.
struct Iconv {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    Iconv(const std::string& to, const std::string& from) : cd(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv()
    {
        if (ok()) iconv_close(cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // Whole input converted into out; false when iconv refuses any of it.
    bool run(std::string_view in, std::string& out)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = buf;
        size_t ol = sizeof buf;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
        out.assign(buf, static_cast<size_t>(op - buf));
        return true;
    }
};

std::string iconv_name(const char* prefix, uint16_t n) { return prefix + std::to_string(n); }

// The name under which iconv knows page n, or empty.
std::string find_iconv_name(uint16_t n)
{
    for (const char* prefix : {"IBM", "CP"}) {
        std::string name = iconv_name(prefix, n);
        Iconv probe("UTF-32LE", name);
        if (probe.ok()) return name;
    }
    return {};
}

char32_t le32(const std::string& s)
{
    return static_cast<char32_t>(static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8 |
                                 static_cast<uint8_t>(s[2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// Unicode case mapping independent of the process locale.
locale_t unicode_ctype()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

// The base letter of a character, upper-cased (ï gives I), or 0 when it is
// not a letter with an ASCII base. Transliteration follows the thread's
// locale, so it runs under the Unicode one.
char ascii_base_upper(char32_t c)
{
    static Iconv translit("ASCII//TRANSLIT", "UTF-32LE");
    std::string in(4, '\0');
    for (int i = 0; i < 4; ++i) in[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
    std::string out;
    locale_t loc = unicode_ctype();
    if (!translit.ok() || !loc) return 0;
    locale_t before = uselocale(loc);
    bool done = translit.run(in, out);
    uselocale(before);
    if (!done || out.size() != 1) return 0;
    char b = out[0];
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
    return (b >= 'A' && b <= 'Z') ? b : 0;
}

// Greek letters, and the micro sign whose upper case is Greek.
constexpr char32_t greek_first = 0x0370, greek_last = 0x03FF, micro_sign = 0x00B5;
constexpr char32_t greek_capital_alpha = 0x0391, greek_capital_omega = 0x03A9, greek_no_capital = 0x03A2;

bool is_greek(char32_t c) { return (c >= greek_first && c <= greek_last) || c == micro_sign; }

// Latin letters with diacritics (Latin-1 letters and Latin Extended-A/B):
// the ones whose base letter DOS takes when the page lacks their upper case.
// Ordinal indicators, the florin sign and superscripts stay as they are.
constexpr char32_t latin_accented_first = 0x00C0, latin_accented_last = 0x024F, florin_sign = 0x0192;
bool is_accented_latin(char32_t c) { return c >= latin_accented_first && c <= latin_accented_last && c != florin_sign; }

} // namespace

// A page with a few Greek letters holds them as mathematical symbols (437:
// alpha, sigma, pi...), which DOS leaves as they are; only a page with the
// whole alphabet writes Greek.
bool CodePage::writes_greek() const
{
    uint8_t b = 0;
    for (char32_t c = greek_capital_alpha; c <= greek_capital_omega; ++c)
        if (c != greek_no_capital && !encode(c, b)) return false;
    return true;
}

bool is_dos_page_number(uint16_t n)
{
    return std::find(std::begin(dos_page_numbers), std::end(dos_page_numbers), n) != std::end(dos_page_numbers);
}

std::unique_ptr<CodePage> CodePage::load(uint16_t number)
{
    if (!is_dos_page_number(number)) return nullptr;
    std::string name = find_iconv_name(number);
    if (name.empty()) return nullptr;
    Iconv dec("UTF-32LE", name);
    if (!dec.ok()) return nullptr;
    std::unique_ptr<CodePage> p(new CodePage);
    p->number_ = number;
    for (unsigned b = 0; b < 256; ++b) {
        std::string out;
        char in = static_cast<char>(b);
        p->chars_[b] = dec.run(std::string_view(&in, 1), out) && out.size() == 4 ? le32(out) : no_char;
    }
    // A page whose letters and digits are not ASCII is no DOS page.
    for (unsigned b = '0'; b <= 'z'; ++b)
        if ((b <= '9' || (b >= 'A' && b <= 'Z') || b >= 'a') && p->chars_[b] != b) return nullptr;
    for (unsigned b = 256; b-- > 0;)
        if (p->chars_[b] != no_char) p->bytes_[p->chars_[b]] = static_cast<uint8_t>(b);
    locale_t loc = unicode_ctype();
    bool greek = p->writes_greek();
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t u = static_cast<uint8_t>(b);
        char32_t c = p->chars_[b];
        if (b >= 'a' && b <= 'z') {
            u = static_cast<uint8_t>(b - 'a' + 'A');
        } else if (b >= first_high && c != no_char && loc && (greek || !is_greek(c))) {
            auto up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
            uint8_t ub = 0;
            if (up != c && p->encode(up, ub))
                u = ub;
            else if (is_accented_latin(c) && iswlower_l(static_cast<wint_t>(c), loc))
                if (char base = ascii_base_upper(c)) u = static_cast<uint8_t>(base);
        }
        p->upper_[b] = u;
    }
    return p;
}

bool CodePage::encode(char32_t c, uint8_t& out) const
{
    auto it = bytes_.find(c);
    if (it == bytes_.end()) return false;
    out = it->second;
    return true;
}

bool CodePage::to_utf8(std::string_view dos, std::string& out) const
{
    out.clear();
    for (char ch : dos) {
        char32_t c = chars_[static_cast<uint8_t>(ch)];
        if (c == no_char) return false;
        utf8_put(c, out);
    }
    return true;
}

bool CodePage::from_utf8(std::string_view utf8, std::string& out) const
{
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        uint8_t b = 0;
        if (!utf8_next(utf8, i, c) || !encode(c, b)) return false;
        out += static_cast<char>(b);
    }
    return true;
}

const std::vector<uint16_t>& known_code_pages()
{
    static const std::vector<uint16_t> pages = [] {
        std::vector<uint16_t> v;
        for (uint16_t n : dos_page_numbers)
            if (CodePage::load(n)) v.push_back(n);
        return v;
    }();
    return pages;
}

const CodePage* CodePages::get(uint16_t number)
{
    // Any number can arrive in a query: only DOS page numbers are kept.
    if (!is_dos_page_number(number)) return nullptr;
    auto it = loaded_.find(number);
    if (it == loaded_.end()) it = loaded_.emplace(number, CodePage::load(number)).first;
    return it->second.get();
}

const CodePage& CodePages::for_client(uint16_t asked)
{
    if (asked != 0)
        if (const CodePage* p = get(asked)) return *p;
    return *get(fallback_);
}

bool utf8_next(std::string_view s, size_t& i, char32_t& out)
{
    auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = at(i);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    static constexpr char32_t min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min_of_len[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
    out = c;
    return true;
}

void utf8_put(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace corvane
