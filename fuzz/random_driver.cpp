// Random scenarios held to the byte-at-a-time model at each level the
// machine offers, where libFuzzer is not at hand (cross builds run under an
// emulator): the filter's runs (keeping to LNMAP_FUZZ_CONVERSIONS as the
// fuzz target does) and, one beside each, the block converter of line ends
// as files hold them, over spans cut at random, and the UTF-16 converter in
// either byte order, over spans cut at odd and even places; and the trailing
// blanks' finders, bytes and UTF-16 units, from every block alignment. LNMAP_FUZZ_BLANKS=only runs
// the finder's cases alone (for a count of its own under an emulator).
// Usage: lnmap_random_fuzz COUNT [SEED]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/trailing_blanks.h"
#include "harness/differential.h"

namespace {

// 0 mac, 1 dos, 2 unix.
int formatOf(lnmap::LineEnd end) { return end.length == 2 ? 1 : end.bytes[0] == lnmap::CR ? 0 : 2; }

// The blank finder of each offered level against the next place a byte at a
// time gives, from each of the first 65 starts and on from each place found;
// counts each level that ran. False at the first difference.
bool blanksAsTheModel(std::mt19937_64& random, lnmap::testing::LevelCounts& ran) {
    const char alphabet[] = {' ', '\t', '\r', '\n', 'a'};
    std::string text(random() % 8 == 0 ? 4096 : static_cast<std::size_t>(random() % 300), 'x');
    const unsigned dense = 1 + static_cast<unsigned>(random() % 40);
    for (char& c : text)
        if (random() % dense == 0) c = alphabet[static_cast<std::size_t>(random() % 5)];
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<std::size_t> next(text.size() + 1, text.size());
    for (std::size_t i = text.size(); i-- > 0;) {
        const bool here = i + 1 < text.size() && blank(text[i]) && (text[i + 1] == '\r' || text[i + 1] == '\n');
        next[i] = here ? i : next[i + 1];
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        if (!lnmap::levelOffered(level)) continue;
        const lnmap::testing::LevelCap cap(level);
        const lnmap::BlankFinder find = lnmap::chooseBlankFinder();
        for (std::size_t start = 0; start <= std::min<std::size_t>(text.size(), 64); ++start) {
            for (std::size_t p = start; p <= text.size();) {
                const auto found = static_cast<std::size_t>(find(begin + p, begin + text.size()) - begin);
                if (found != next[p]) return false;
                if (found == text.size()) break;
                p = found + 1;
            }
        }
        ++ran[static_cast<std::size_t>(level)];
    }
    return true;
}

// As blanksAsTheModel, for the UTF-16 finder: units in a random byte order
// (blanks, line ends, letters, and units that share one byte with those),
// from each of the first 33 units and on from each place found.
bool blanks16AsTheModel(std::mt19937_64& random, lnmap::testing::LevelCounts& ran) {
    const unsigned alphabet[] = {0x20, 0x09, 0x0D, 0x0A, 'a', 0x2000, 0x0A0D, 0x0D20};
    const std::size_t units = random() % 8 == 0 ? 2048 : static_cast<std::size_t>(random() % 200);
    const unsigned dense = 1 + static_cast<unsigned>(random() % 30);
    std::vector<unsigned> unit(units, 'x');
    for (unsigned& u : unit)
        if (random() % dense == 0) u = alphabet[static_cast<std::size_t>(random() % 8)];
    const lnmap::ByteOrder order = random() % 2 == 0 ? lnmap::ByteOrder::little : lnmap::ByteOrder::big;
    // One byte before the text now and then: loads from odd addresses.
    const std::size_t shift = random() % 2;
    std::vector<unsigned char> bytes(shift, 'x');
    for (unsigned u : unit) {
        const auto low = static_cast<unsigned char>(u & 0xFFU);
        const auto high = static_cast<unsigned char>(u >> 8U);
        bytes.push_back(order == lnmap::ByteOrder::little ? low : high);
        bytes.push_back(order == lnmap::ByteOrder::little ? high : low);
    }
    std::vector<std::size_t> next(units + 1, units);
    for (std::size_t i = units; i-- > 0;) {
        const bool here =
            i + 1 < units && (unit[i] == 0x20 || unit[i] == 0x09) && (unit[i + 1] == 0x0D || unit[i + 1] == 0x0A);
        next[i] = here ? i : next[i + 1];
    }
    const unsigned char* const begin = bytes.data() + shift;
    const unsigned char* const end = begin + 2 * units;
    const lnmap::Blank16Units lanes = lnmap::blank16Units(order);
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        if (!lnmap::levelOffered(level)) continue;
        const lnmap::testing::LevelCap cap(level);
        const lnmap::Blank16Finder find = lnmap::chooseBlank16Finder();
        for (std::size_t start = 0; start <= std::min<std::size_t>(units, 32); ++start) {
            for (std::size_t p = start; p <= units;) {
                const auto found = static_cast<std::size_t>(find(begin + 2 * p, end, lanes) - begin) / 2;
                if (found != next[p]) return false;
                if (found == units) break;
                p = found + 1;
            }
        }
        ++ran[static_cast<std::size_t>(level)];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COUNT [SEED]\n", argv[0]);
        return 2;
    }
    const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (!lnmap::testing::readFuzzFocus()) return 2;
    std::mt19937_64 random(seed);
    unsigned long long perConversion[3][3] = {};
    lnmap::testing::LevelCounts ran[3][3] = {};
    lnmap::testing::LevelCounts converterRan = {};
    lnmap::testing::LevelCounts utf16Ran = {};
    lnmap::testing::LevelCounts blanksRan = {};
    lnmap::testing::LevelCounts blanks16Ran = {};
    const char* const blanksOnly = std::getenv("LNMAP_FUZZ_BLANKS");
    const bool onlyBlanks = blanksOnly != nullptr && std::string(blanksOnly) == "only";
    for (unsigned long long i = 0; i < count; ++i) {
        if (!blanksAsTheModel(random, blanksRan)) {
            std::fprintf(stderr, "blank finder: difference from the model, input %llu (seed %llu)\n", i, seed);
            return 1;
        }
        if (!blanks16AsTheModel(random, blanks16Ran)) {
            std::fprintf(stderr, "UTF-16 blank finder: difference from the model, input %llu (seed %llu)\n", i, seed);
            return 1;
        }
        if (onlyBlanks) continue;
        // Mostly short inputs, now and then long ones.
        lnmap::testing::Scenario s = lnmap::testing::randomScenario(random, random() % 8 == 0 ? 4096 : 512);
        lnmap::testing::keepToFocus(s, static_cast<unsigned>(random()));
        const int f = formatOf(s.from), t = formatOf(s.to);
        ++perConversion[f][t];
        std::string diff = lnmap::testing::compareWithModel(s, &ran[f][t]);
        if (!diff.empty()) {
            std::fprintf(stderr, "difference from the model, input %llu (seed %llu): %s\n", i, seed, diff.c_str());
            return 1;
        }
        const lnmap::testing::ConverterCase c =
            lnmap::testing::randomConverterCase(random, random() % 8 == 0 ? 20000 : 300);
        diff = lnmap::testing::compareConverterWithModel(c, &converterRan);
        if (!diff.empty()) {
            std::fprintf(stderr, "converter: difference from the model, input %llu (seed %llu): %s\n", i, seed,
                         diff.c_str());
            return 1;
        }
        const lnmap::testing::Utf16Case u = lnmap::testing::randomUtf16Case(random, random() % 8 == 0 ? 20000 : 300);
        diff = lnmap::testing::compareUtf16ConverterWithModel(u, &utf16Ran);
        if (!diff.empty()) {
            std::fprintf(stderr, "UTF-16 converter: difference from the model, input %llu (seed %llu): %s\n", i, seed,
                         diff.c_str());
            return 1;
        }
    }
    std::printf("%llu random scenarios (seed %llu): no difference from the model\n", count, seed);
    const char* const names[] = {"mac", "dos", "unix"};
    // Each conversion's scenarios, and those in which each level's kernel
    // took any input.
    for (int f = 0; f < 3; ++f) {
        for (int t = 0; t < 3; ++t) {
            if (perConversion[f][t] == 0) continue;
            std::printf("  %s:%s %llu, kernel ran:", names[f], names[t], perConversion[f][t]);
            for (lnmap::KernelLevel level : lnmap::kLevels) {
                const auto n = ran[f][t][static_cast<std::size_t>(level)];
                if (n != 0) std::printf(" %s %llu", lnmap::levelName(level), static_cast<unsigned long long>(n));
            }
            std::printf("\n");
        }
    }
    std::printf("  block converter %llu, kernels ran:", count);
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        const auto n = converterRan[static_cast<std::size_t>(level)];
        if (n != 0) std::printf(" %s %llu", lnmap::levelName(level), static_cast<unsigned long long>(n));
    }
    std::printf("\n");
    std::printf("  UTF-16 converter %llu, kernels ran:", count);
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        const auto n = utf16Ran[static_cast<std::size_t>(level)];
        if (n != 0) std::printf(" %s %llu", lnmap::levelName(level), static_cast<unsigned long long>(n));
    }
    std::printf("\n");
    std::printf("  blank finder %llu, levels ran:", count);
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        const auto n = blanksRan[static_cast<std::size_t>(level)];
        if (n != 0) std::printf(" %s %llu", lnmap::levelName(level), static_cast<unsigned long long>(n));
    }
    std::printf("\n");
    std::printf("  UTF-16 blank finder %llu, levels ran:", count);
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        const auto n = blanks16Ran[static_cast<std::size_t>(level)];
        if (n != 0) std::printf(" %s %llu", lnmap::levelName(level), static_cast<unsigned long long>(n));
    }
    std::printf("\n");
    return 0;
}
