// The frame checksum, shared by the DOS program, the server and the lab
// (frame_sum.cpp; the real-mode build has it in assembly).
#pragma once
#include <stdint.h>

// 16-bit BSD checksum: for each byte, rotate the accumulator right by one
// bit, then add the byte. n must be at least 1.
uint16_t frame_sum(const uint8_t* bytes, uint16_t n);
