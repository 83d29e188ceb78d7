// Moving bytes between DOS memory and the resident block; see
// far_helpers.h. Resident: every handler uses these.
#include "transport/far_helpers.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

namespace {
constexpr uint8_t wild_one = '?';
constexpr uint8_t wild_any = '*';
}

FarPtr block_far(const void* p)
{
    auto off = static_cast<uint16_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&rb()));
    return far_ptr(plat_data_segment(), off);
}

void far_copy(FarPtr dst, FarPtr src, uint16_t n) { plat_far_move(dst, src, n); }

uint16_t far_strlen(FarPtr s)
{
    uint16_t n = 0;
    while (n < sda_name_len && far_peek8(far_add(s, n)) != 0) ++n;
    return n;
}

uint16_t name_len_no_wild(FarPtr s)
{
    uint16_t n = 0;
    for (; n < sda_name_len; ++n) {
        uint8_t c = far_peek8(far_add(s, n));
        if (c == 0) break;
        if (c == wild_one || c == wild_any) return 0xFFFF;
    }
    return n;
}
