// VARDEL.COM runs name_len.S beside this file; this file is its model for the native build.
// The two name measures of far_helpers.h. Resident. The same tests hold both
// twins to one behaviour.
#include "transport/far_helpers.h"

#include "platform/platform.h"
#include "state/dos_layout.h"

namespace {
constexpr uint8_t wild_one = '?';
constexpr uint8_t wild_any = '*';
} // namespace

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
        if (c == wild_one || c == wild_any) return name_has_wild;
    }
    return n;
}
