// The frame checksum. Resident: computed once per query and once per
// examined reply.
#include "transport/frame.h"

uint16_t frame_sum(const uint8_t* bytes, uint16_t n)
{
    uint16_t acc = 0;
    for (uint16_t i = 0; i < n; ++i) {
        acc = static_cast<uint16_t>((acc >> 1) | (acc << 15));
        acc = static_cast<uint16_t>(acc + bytes[i]);
    }
    return acc;
}
