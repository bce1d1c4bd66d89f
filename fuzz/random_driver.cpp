// Feeds the differential fuzz target pseudo-random inputs, where libFuzzer is
// not at hand (cross builds run under an emulator): every input is still run
// at each level the machine offers and held to the byte-at-a-time model.
// Usage: lnmap_random_fuzz COUNT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [SEED]\n", argv[0]);
        return 2;
    }
    const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    LLVMFuzzerInitialize(&argc, &argv);  // as libFuzzer does: reads LNMAP_FUZZ_CONVERSIONS
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> data;
    for (unsigned long long i = 0; i < count; ++i) {
        // Mostly short inputs (many reads of a few bytes), now and then long ones.
        data.resize(random() % 8 == 0 ? random() % 4096 : random() % 512);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        LLVMFuzzerTestOneInput(data.data(), data.size());  // aborts on a difference
    }
    std::printf("%llu random inputs (seed %llu): no difference from the model\n", count, seed);
    return 0;
}
