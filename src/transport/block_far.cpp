// block_far (far_helpers.h) in a file of its own: the real-mode build
// compiles it into the transient code too, which then has a copy of its own
// and leaves the resident one to resident callers.
#include "platform/platform.h"
#include "state/resident_block.h"
#include "transport/far_helpers.h"

FarPtr block_far(const void* p)
{
    auto off = static_cast<uint16_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&rb()));
    return far_ptr(plat_data_segment(), off);
}
