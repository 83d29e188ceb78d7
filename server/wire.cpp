// MAC address text in both directions, for the command line, the trace and
// the counters.
#include "server/wire.h"

#include <stdio.h>

namespace corvane {

namespace {
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

bool mac_parse(std::string_view text, MacAddr& out)
{
    constexpr size_t text_len = 17; // six pairs and five separators
    if (text.size() != text_len) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        size_t at = i * 3;
        int hi = hex_digit(text[at]);
        int lo = hex_digit(text[at + 1]);
        if (hi < 0 || lo < 0) return false;
        if (i + 1 < out.size() && text[at + 2] != ':' && text[at + 2] != '-') return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string mac_text(const MacAddr& m)
{
    char buf[18];
    snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

} // namespace corvane
