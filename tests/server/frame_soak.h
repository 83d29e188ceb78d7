// Random and fuzzed frames against a server: the generator of the seeded
// random-frame test and the check both it and the fuzz target apply to
// every reply (well-formed, addressed back, bounded).
#pragma once
#include <random>
#include <stdint.h>
#include <string>
#include <vector>

#include "server/server.h"

namespace test {

// Feeds one frame; false with `why` when the reply breaks a rule.
bool soak_one(corvane::Server& s, const uint8_t* frame, size_t len, corvane::Clock::time_point now, std::string& why);

// A frame that is mostly well-formed (our addresses, a plausible function,
// a payload with path-like bytes), sometimes corrupted or random.
std::vector<uint8_t> random_frame(std::mt19937& rng, const MacAddr& server);

// A frame for the fuzzer: a valid header around fuzz bytes (first byte
// chooses the function), or the raw bytes when the first byte says so.
std::vector<uint8_t> fuzz_frame(const uint8_t* data, size_t len, const MacAddr& server);

} // namespace test
