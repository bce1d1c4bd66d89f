// Fuzz target for UTF-16 line ends: the converter and counter against the
// unit-at-a-time model, over a source set, a target, a byte order and an
// input cut into spans at any byte, all taken from the fuzzer's data, at
// every kernel level the machine offers (LNMAP_FUZZ_LEVELS keeps to some).
// Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness/differential.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!lnmap::testing::readFuzzFocus()) std::exit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string diff =
        lnmap::testing::compareUtf16ConverterWithModel(lnmap::testing::decodeUtf16Case(data, size));
    if (!diff.empty()) {
        std::fprintf(stderr, "difference from the model: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
