// DOS code pages: which character each byte of a DOS name stands for, and
// how DOS upper-cases a name in that page. The DOS side speaks bytes of its
// code page; the host keeps UTF-8 names. Every mapping comes from the
// system's iconv, read once per page into a 256-entry table.
//
// Upper case: a DOS kernel upper-cases every name with its file-name table
// before the redirector sees it, so a name corvane shows must be one the
// kernel leaves as it is. A character's upper case is its Unicode upper case
// when the page has that character (é gives É); a lower-case letter whose
// upper case the page lacks becomes its base letter (ï gives I in page 437),
// as the kernels' tables for page 437 do; everything else stays, and so do
// Greek letters in a page that has only a few of them as symbols.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <stdint.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

constexpr uint16_t default_code_page = 437;

class CodePage {
public:
    // The page, or null when the system's iconv does not know it as a
    // single-byte DOS page.
    static std::unique_ptr<CodePage> load(uint16_t number);

    uint16_t number() const { return number_; }
    // The character a byte stands for; no_char for a byte without one.
    static constexpr char32_t no_char = 0xFFFFFFFF;
    char32_t decode(uint8_t b) const { return chars_[b]; }
    // The byte of a character; false when the page has none.
    bool encode(char32_t c, uint8_t& out) const;
    uint8_t upper(uint8_t b) const { return upper_[b]; }

    // DOS bytes to UTF-8; false when a byte stands for no character.
    bool to_utf8(std::string_view dos, std::string& out) const;
    // UTF-8 to DOS bytes, one per character; false for text that is not
    // UTF-8 or holds a character the page lacks.
    bool from_utf8(std::string_view utf8, std::string& out) const;

private:
    CodePage() = default;
    bool writes_greek() const;
    uint16_t number_ = 0;
    std::array<char32_t, 256> chars_{};
    std::array<uint8_t, 256> upper_{};
    std::unordered_map<char32_t, uint8_t> bytes_;
};

// The DOS code pages the system's iconv knows, ascending.
const std::vector<uint16_t>& known_code_pages();

// The pages one server speaks, each loaded on first use.
class CodePages {
public:
    explicit CodePages(uint16_t fallback) : fallback_(fallback) {}
    // Page `number`; null when it is unknown.
    const CodePage* get(uint16_t number);
    // The page a client asked for, or the server's own when it gave none
    // (0) or one the system does not know.
    const CodePage& for_client(uint16_t asked);
    uint16_t fallback() const { return fallback_; }

private:
    uint16_t fallback_;
    std::map<uint16_t, std::unique_ptr<CodePage>> loaded_; // null: known to be missing
};

// Decodes one UTF-8 sequence at s[i]; advances i. False for a malformed,
// overlong or surrogate sequence.
bool utf8_next(std::string_view s, size_t& i, char32_t& out);
void utf8_put(char32_t c, std::string& out);

} // namespace corvane
