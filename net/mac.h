// Ethernet station addresses as the host programs hold them: corvane keys
// its clients by them, the lab's links and packet driver carry them, and
// both read and print them on their command lines and in their logs. The
// DOS program keeps its addresses in frame buffers and has no use for this.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

using MacAddr = std::array<uint8_t, 6>;
constexpr MacAddr mac_broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The six bytes at p (a frame's address field, an interface's address).
inline MacAddr mac_at(const uint8_t* p)
{
    MacAddr m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = p[i];
    return m;
}
// Broadcast and multicast addresses: never a station's own.
inline bool mac_is_group(const MacAddr& m) { return (m[0] & 1) != 0; }

// Hash of a MAC address, for tables keyed by client.
struct MacHash {
    size_t operator()(const MacAddr& m) const
    {
        uint64_t v = 0;
        for (uint8_t b : m) v = (v << 8) | b;
        return std::hash<uint64_t>{}(v);
    }
};

// "02:00:5e:10:00:01" (also with '-' separators); false on anything else.
inline bool mac_parse(std::string_view text, MacAddr& out)
{
    auto hex_digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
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

// Upper-case "02:00:5E:10:00:01".
inline std::string mac_text(const MacAddr& m)
{
    char buf[18];
    snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}
