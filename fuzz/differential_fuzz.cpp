// Differential fuzz target: the filter's translation run against the
// byte-at-a-time model, over input bytes, line ends and a schedule of reads
// and writes taken from the fuzzer's data, at every kernel level the machine
// offers. Any difference aborts.
//
// LNMAP_FUZZ_CONVERSIONS=dos:unix,dos:mac keeps every input on the listed
// conversions (the input's first byte picks one), so that a changed kernel
// can be given a count of executions of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness/differential.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!lnmap::testing::readFuzzFocus()) std::exit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lnmap::testing::Scenario scenario = lnmap::testing::decodeScenario(data, size);
    lnmap::testing::keepToFocus(scenario, size > 0 ? data[0] : 0);
    std::string diff = lnmap::testing::compareWithModel(scenario);
    if (!diff.empty()) {
        std::fprintf(stderr, "difference from the model: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
