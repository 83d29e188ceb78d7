// One run of the receive path on fuzz input, on either build (the native
// net_transact, or exchange.S in the real VARDEL.COM on the lab's CPU),
// shared by the seeded loop of the tests and the libFuzzer target. The input describes a series of frames
// (any length, any bytes, some given a plausible header so that the later
// tests are reached); they arrive one per poll while net_transact waits for
// a reply, followed by a valid reply. The run checks that
//   - no byte of lab memory changed outside rx_frame and the few fields and
//     stack bytes the exchange itself writes;
//   - what net_transact accepted is a frame that passes every receive test,
//     and when no fuzz frame does, the valid reply is accepted intact.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange_bed.h"

struct RxFuzzResult {
    bool ok = true;
    std::string why;
};

RxFuzzResult rx_fuzz_run(const uint8_t* data, size_t size, Build build);
