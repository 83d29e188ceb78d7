// VARDEL.COM runs frame_sum.S beside this file; this file is its model for the native build.
// The frame checksum. Resident: computed once per query and once per
// examined reply, over up to 1034 bytes, so the loop takes two bytes per
// turn (an odd first byte is taken alone). The same tests hold both twins to
// one behaviour.
#include "transport/frame_sum.h"

namespace {
inline uint16_t sum_step(uint16_t acc, uint8_t b)
{
    return static_cast<uint16_t>(static_cast<uint16_t>((acc >> 1) | (acc << 15)) + b);
}
} // namespace

uint16_t frame_sum(const uint8_t* bytes, uint16_t n)
{
    uint16_t acc = 0;
    if (n & 1) acc = sum_step(acc, *bytes++);
    for (const uint8_t* end = bytes + (n & ~1u); bytes != end; bytes += 2) {
        acc = sum_step(acc, bytes[0]);
        acc = sum_step(acc, bytes[1]);
    }
    return acc;
}
