// MAC addresses as the server handles them. Frame offsets live in
// wire/frame.h, byte order in wire/bytes.h.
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
