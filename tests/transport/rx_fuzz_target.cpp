// libFuzzer entry for the receive path: any input, run as rx_fuzz_core
// describes on both builds (the native net_transact and exchange.S in the
// real VARDEL.COM on the lab's CPU, which must be next to this program); a
// failed check aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "rx_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RxFuzzResult native = rx_fuzz_run(data, size, Build::native);
    RxFuzzResult com = rx_fuzz_run(data, size, Build::com);
    for (const RxFuzzResult* r : {&native, &com}) {
        if (!r->ok) {
            fprintf(stderr, "%s: %s\n", r == &com ? "com" : "native", r->why.c_str());
            abort();
        }
    }
    return 0;
}
