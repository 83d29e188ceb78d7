// The one handshake between net_transact and rx_upcall. Every read and write
// of rx_state is a single volatile 16-bit access, so that the packet
// driver's interrupt, which can come between any two instructions of
// net_transact, always sees (and leaves) a whole value, and net_transact
// reads it afresh on every pass of its wait loop.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "state/resident_block.h"

// rx_state sits at an odd offset of the packed block; an unaligned 16-bit
// access is still one instruction on the x86.
typedef int16_t rx_state_word __attribute__((aligned(1)));

inline volatile rx_state_word* rx_state_ptr()
{
    return reinterpret_cast<volatile rx_state_word*>(reinterpret_cast<uint8_t*>(&rb()) +
                                                     offsetof(ResidentBlock, rx_state));
}

// The compiler barriers keep reads of rx_frame after the load that granted
// the buffer, and writes to it before the store that hands it back.
inline int16_t rx_state_load()
{
    int16_t v = *rx_state_ptr();
    __asm__ __volatile__("" ::: "memory");
    return v;
}
inline void rx_state_store(int16_t v)
{
    __asm__ __volatile__("" ::: "memory");
    *rx_state_ptr() = v;
}
