// Little-endian field access and MAC addresses, as used on the wire by the
// server. Frame offsets themselves live in wire/frame.h.
#pragma once
#include <array>
#include <functional>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>

namespace corvane {

using MacAddr = std::array<uint8_t, 6>;
constexpr MacAddr mac_broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline MacAddr mac_at(const uint8_t* p)
{
    MacAddr m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = p[i];
    return m;
}
inline bool mac_is_group(const MacAddr& m) { return (m[0] & 1) != 0; }

// Hash of a MAC address, for the per-client tables.
struct MacHash {
    size_t operator()(const MacAddr& m) const
    {
        uint64_t v = 0;
        for (uint8_t b : m) v = (v << 8) | b;
        return std::hash<uint64_t>{}(v);
    }
};

// "02:00:5e:10:00:01" (also with '-' separators); false on anything else.
bool mac_parse(std::string_view text, MacAddr& out);
// Upper-case "02:00:5E:10:00:01".
std::string mac_text(const MacAddr& m);

} // namespace corvane
