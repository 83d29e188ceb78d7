// The lab PC's 1 MiB of real-mode memory. Every address is a segment:offset
// far pointer or a linear address below 1 MiB; linear addresses wrap at
// 1 MiB as on an 8086 with the A20 line off. Both the native build of the DOS
// program and the CPU emulator work on this one array.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "state/far_ptr.h"

class Memory {
public:
    static constexpr uint32_t size = 0x100000;

    Memory() : bytes_(new uint8_t[size]()) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // clang-format off
    uint8_t* data() { return bytes_.get(); }
    static uint32_t linear(FarPtr p) { return far_linear(p) & (size - 1); }
    // clang-format on

    // clang-format off
    uint8_t& at(uint32_t lin) { return bytes_[lin & (size - 1)]; }
    uint8_t* ptr(FarPtr p) { return &at(linear(p)); }
    // clang-format on

    // clang-format off
    uint8_t r8(FarPtr p) { return at(linear(p)); }
    uint16_t r16(FarPtr p) { return static_cast<uint16_t>(r8(p) | (r8(far_add(p, 1)) << 8)); }
    uint32_t r32(FarPtr p) { return r16(p) | (static_cast<uint32_t>(r16(far_add(p, 2))) << 16); }
    // clang-format on
    FarPtr rfar(FarPtr p) { return FarPtr{r16(p), r16(far_add(p, 2))}; }
    // clang-format off
    void w8(FarPtr p, uint8_t v) { at(linear(p)) = v; }
    void w16(FarPtr p, uint16_t v) { w8(p, static_cast<uint8_t>(v)); w8(far_add(p, 1), static_cast<uint8_t>(v >> 8)); }
    void w32(FarPtr p, uint32_t v) { w16(p, static_cast<uint16_t>(v)); w16(far_add(p, 2), static_cast<uint16_t>(v >> 16)); }
    void wfar(FarPtr p, FarPtr v) { w16(p, v.off); w16(far_add(p, 2), v.seg); }
    // clang-format on

    // Byte copies that follow the 16-bit offset as DOS code would.
    void write(FarPtr p, const void* src, size_t n)
    {
        auto* s = static_cast<const uint8_t*>(src);
        for (size_t i = 0; i < n; ++i) w8(far_add(p, static_cast<uint16_t>(i)), s[i]);
    }
    void read(FarPtr p, void* dst, size_t n)
    {
        auto* d = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) d[i] = r8(far_add(p, static_cast<uint16_t>(i)));
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
};
