// libFuzzer entry for the receive path: any input, run as rx_fuzz_core
// describes; a failed check aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "rx_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RxFuzzResult r = rx_fuzz_run(data, size);
    if (!r.ok) {
        fprintf(stderr, "%s\n", r.why.c_str());
        abort();
    }
    return 0;
}
