// Moving bytes between DOS memory and the resident block; see
// far_helpers.h. Resident: every handler uses these. The name measures are
// in name_len.cpp.
#include "transport/far_helpers.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

FarPtr block_far(const void* p)
{
    auto off = static_cast<uint16_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&rb()));
    return far_ptr(plat_data_segment(), off);
}

void far_copy(FarPtr dst, FarPtr src, uint16_t n) { plat_far_move(dst, src, n); }
