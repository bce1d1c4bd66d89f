// Random scenarios held to the byte-at-a-time model at each level the
// machine offers, where libFuzzer is not at hand (cross builds run under an
// emulator). Keeps to LNMAP_FUZZ_CONVERSIONS as the fuzz target does.
// Usage: lnmap_random_fuzz COUNT [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>

#include "differential.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [SEED]\n", argv[0]);
        return 2;
    }
    const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (!lnmap::testing::readConversionFocus()) return 2;
    std::mt19937_64 random(seed);
    for (unsigned long long i = 0; i < count; ++i) {
        // Mostly short inputs, now and then long ones.
        lnmap::testing::Scenario s = lnmap::testing::randomScenario(random, random() % 8 == 0 ? 4096 : 512);
        lnmap::testing::keepToFocus(s, static_cast<unsigned>(random()));
        std::string diff = lnmap::testing::compareWithModel(s);
        if (!diff.empty()) {
            std::fprintf(stderr, "difference from the model, input %llu (seed %llu): %s\n", i, seed, diff.c_str());
            return 1;
        }
    }
    std::printf("%llu random scenarios (seed %llu): no difference from the model\n", count, seed);
    return 0;
}
