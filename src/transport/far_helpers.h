// Moving bytes between DOS memory and the resident block, and measuring the
// NUL-terminated names DOS hands over. Resident: every handler uses them.
#pragma once
#include <stdint.h>

#include "state/far_ptr.h"

// Far address of a byte inside the current data area (the resident block).
FarPtr block_far(const void* p);

// Copies n bytes from src to dst, one at a time from the first upward; n = 0
// copies nothing.
void far_copy(FarPtr dst, FarPtr src, uint16_t n);

// Bytes before the NUL of the name at s. DOS keeps names in 128-byte
// buffers, so a name without NUL counts as 128 bytes and nothing past the
// buffer is read.
uint16_t far_strlen(FarPtr s);

// The same length, or name_has_wild as soon as a '?' or '*' comes before
// the NUL.
constexpr uint16_t name_has_wild = 0xFFFF;
uint16_t name_len_no_wild(FarPtr s);
