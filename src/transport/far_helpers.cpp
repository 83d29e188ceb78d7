// Moving bytes between DOS memory and the resident block; see
// far_helpers.h. Resident: every handler uses these. The name measures are
// in name_len.cpp, block_far in block_far.cpp.
#include "transport/far_helpers.h"

#include "platform/platform.h"
#include "state/dos_layout.h"
#include "state/resident_block.h"

void far_copy(FarPtr dst, FarPtr src, uint16_t n) { plat_far_move(dst, src, n); }
