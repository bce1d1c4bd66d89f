// Differential fuzz target: the filter's translation run against the
// byte-at-a-time model, over input bytes, line ends and a schedule of reads
// and writes taken from the fuzzer's data, at every vector level the machine
// offers. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string diff = lnmap::testing::compareWithModel(lnmap::testing::decodeScenario(data, size));
    if (!diff.empty()) {
        std::fprintf(stderr, "difference from the model: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
