// memcpy, memset, memmove and memcmp: the compiler emits calls to them for
// block copies and clears, and there is no C library. Resident, since the
// resident code needs them. The copies use string instructions (DS = ES and
// DF = 0 hold while compiled code runs), which also keeps the compiler from
// turning the loops back into calls of these very functions.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n)
{
    void* d = dst;
    // clang-format off
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    // clang-format on
    return dst;
}

void* memset(void* dst, int c, size_t n)
{
    void* d = dst;
    // clang-format off
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    // clang-format on
    return dst;
}

void* memmove(void* dst, const void* src, size_t n)
{
    if (dst <= src) return memcpy(dst, src, n);
    uint8_t* d = static_cast<uint8_t*>(dst) + n - 1;
    const uint8_t* s = static_cast<const uint8_t*>(src) + n - 1;
    // clang-format off
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    // clang-format on
    return dst;
}

int memcmp(const void* a, const void* b, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

} // extern "C"
