// A real-mode far pointer: offset word, then segment word, as DOS stores it.
#pragma once
#include <stdint.h>

struct FarPtr {
    uint16_t off;
    uint16_t seg;
};

constexpr FarPtr far_ptr(uint16_t seg, uint16_t off) { return FarPtr{off, seg}; }

// Advances the offset word alone, as 16-bit code addressing a structure does.
constexpr FarPtr far_add(FarPtr p, uint16_t n) { return FarPtr{static_cast<uint16_t>(p.off + n), p.seg}; }

constexpr bool far_is_null(FarPtr p) { return p.off == 0 && p.seg == 0; }

constexpr uint32_t far_linear(FarPtr p) { return (static_cast<uint32_t>(p.seg) << 4) + p.off; }
