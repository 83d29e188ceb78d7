// The receive-path fuzz run on seeded random inputs (the same run the
// libFuzzer target makes), with boundary lengths mixed in: a random-frame
// soak of the native net_transact and of exchange.S in the real VARDEL.COM
// on the lab's CPU. (The two need not accept the same frame of one input:
// on the CPU frames arrive at other points of the exchange's loop; each
// accepts the first frame it took in that passes every test.) RX_FUZZ_DUMP=<n> writes input n to /tmp/rx_fuzz_input, to
// replay it in the fuzz target.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "rx_fuzz_core.h"
#include "tests/builds.h"

namespace {

std::vector<uint8_t> random_input(std::mt19937& rng)
{
    std::vector<uint8_t> in;
    in.push_back(static_cast<uint8_t>(rng() & 3));
    int frames = static_cast<int>(rng() % 10);
    const uint16_t edges[] = {0, 13, 14, 59, 60, 61, 1089, 1090, 1091, 1514, 1599};
    for (int i = 0; i < frames; ++i) {
        uint16_t len =
            rng() % 4 == 0 ? edges[rng() % (sizeof edges / sizeof edges[0])] : static_cast<uint16_t>(rng() % 1600);
        in.push_back(static_cast<uint8_t>(len));
        in.push_back(static_cast<uint8_t>(len >> 8));
        in.push_back(static_cast<uint8_t>(rng() % 3));
        for (uint16_t j = 0; j < len; ++j) in.push_back(static_cast<uint8_t>(rng()));
    }
    return in;
}

} // namespace

BUILD_TEST(RxFuzz, SeededRandomFramesNeverWriteOutsideRxFrameNorBreakTheExchange)
{
    std::mt19937 rng(20261222);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> in = random_input(rng);
        if (getenv("RX_FUZZ_DUMP") && atoi(getenv("RX_FUZZ_DUMP")) == i) {
            FILE* f = fopen("/tmp/rx_fuzz_input", "wb");
            fwrite(in.data(), 1, in.size(), f);
            fclose(f);
        }
        RxFuzzResult r = rx_fuzz_run(in.data(), in.size(), build());
        ASSERT_TRUE(r.ok) << "input " << i << ": " << r.why;
    }
}

BUILD_TEST(RxFuzz, EmptyInputStillExchanges)
{
    RxFuzzResult r = rx_fuzz_run(nullptr, 0, build());
    EXPECT_TRUE(r.ok) << r.why;
}
