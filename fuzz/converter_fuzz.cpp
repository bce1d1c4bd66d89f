// Fuzz target for the block converter of line ends as files hold them: the
// converter against the byte-at-a-time model, over a source set, a target
// and an input cut into spans, all taken from the fuzzer's data, at every
// kernel level the machine offers (LNMAP_FUZZ_LEVELS keeps to some). Any
// difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness/differential.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!lnmap::testing::readFuzzFocus()) std::exit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string diff = lnmap::testing::compareConverterWithModel(lnmap::testing::decodeConverterCase(data, size));
    if (!diff.empty()) {
        std::fprintf(stderr, "difference from the model: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
