// Guards on the fast paths themselves, without timing anything: every level
// this build carries and the processor runs is offered and chosen, and on
// text-like input each kernel takes nearly all the bytes in its block steps,
// on its common path. Output is the differential tests' concern.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/kernels/bulk.h"
#include "engine/kernels/carried_families.h"
#include "engine/trailing_blanks.h"
#include "harness/differential.h"
#include "harness/model_line_ends.h"

namespace lnmap::testing {
namespace {

// The processor's features as the kernel reports them, read independently of
// the code under test: the "flags" line on x86, "Features" on ARM.
std::set<std::string> processorFeatures() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> features;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0 && line.rfind("Features", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;) features.insert(word);
        break;
    }
    return features;
}

#ifdef LNMAP_PORTABLE
constexpr bool kPortableBuild = true;
#else
constexpr bool kPortableBuild = false;
#endif
// The build's conditions, as the families themselves take them.
#if LNMAP_HAVE_X86_KERNELS
constexpr bool kCarriesX86 = true;
#else
constexpr bool kCarriesX86 = false;
#endif
#if LNMAP_HAVE_NEON
constexpr bool kCarriesNeon = true;
#else
constexpr bool kCarriesNeon = false;
#endif

// Whether a level should be offered here, and if not, why.
struct Expectation {
    bool offered;
    std::string why;
};

Expectation expectationFor(const std::string& level, const std::set<std::string>& features) {
    auto lacking = [&](std::initializer_list<const char*> needed) {
        std::string missing;
        for (const char* f : needed)
            if (features.count(f) == 0) missing += std::string(missing.empty() ? "" : ", ") + f;
        return missing;
    };
    const char* const notCarried =
        kPortableBuild ? "the portable build carries no vector kernels" : "not built for this processor family";
    auto x86 = [&](std::initializer_list<const char*> needed) -> Expectation {
        if (!kCarriesX86) return {false, notCarried};
        std::string missing = lacking(needed);
        if (!missing.empty()) return {false, "the processor lacks " + missing};
        return {true, ""};
    };
    if (level == "none" || level == "portable") return {true, ""};
    if (level == "neon") {
        // Advanced SIMD is part of every aarch64 processor.
        return kCarriesNeon ? Expectation{true, ""} : Expectation{false, notCarried};
    }
    if (level == "sse2") return x86({"sse2"});
    if (level == "avx2") return x86({"avx2", "bmi1", "popcnt"});
    if (level == "avx512") return x86({"avx2", "bmi1", "popcnt", "avx512f", "avx512bw", "avx512_vbmi2"});
    ADD_FAILURE() << "no expectation for level " << level << ": say here how the processor reports it";
    return {false, "unknown"};
}

TEST(KernelLevels, OfferedAndChosenWhereTheProcessorHasThem) {
    const std::set<std::string> features = processorFeatures();
#ifdef LNMAP_HIGHEST_LEVEL
    const auto buildCap = static_cast<KernelLevel>(LNMAP_HIGHEST_LEVEL);
#else
    const KernelLevel buildCap = kLevels[std::size(kLevels) - 1];
#endif
    KernelLevel best = KernelLevel::none;
    std::string exercised, lacking;
    for (KernelLevel level : kLevels) {
        Expectation expected = expectationFor(levelName(level), features);
        if (expected.offered && level > buildCap) expected = {false, "above this build's cap"};
        EXPECT_EQ(levelOffered(level), expected.offered) << levelName(level) << ": " << expected.why;
        if (expected.offered) {
            best = level;
            exercised = std::string(levelName(level)) + (exercised.empty() ? "" : " ") + exercised;
        } else {
            lacking += std::string(lacking.empty() ? "" : "; ") + levelName(level) + " (" + expected.why + ")";
        }
    }
    EXPECT_EQ(levelName(bestLevel()), std::string(levelName(best)));
    EXPECT_EQ(levelName(chosenLevel()), std::string(levelName(best)));
    std::printf("kernel levels exercised: %s\nkernel levels lacking: %s\n", exercised.c_str(),
                lacking.empty() ? "none" : lacking.c_str());
}

// Text of lines from minLine to maxLine bytes long (line end included),
// without NUL, each ended by one of the line ends, drawn at random.
std::string textOfLines(const std::vector<LineEnd>& ends, std::size_t minLine, std::size_t maxLine, std::size_t size,
                        unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        const LineEnd& end = ends[random() % ends.size()];
        const std::string ending(reinterpret_cast<const char*>(end.bytes), static_cast<std::size_t>(end.length));
        std::size_t length = minLine + random() % (maxLine - minLine + 1);
        for (std::size_t i = ending.size(); i < length; ++i) text += static_cast<char>('a' + random() % 26);
        text += ending;
    }
    return text;
}
std::string textOfLines(LineEnd end, std::size_t minLine, std::size_t maxLine, std::size_t size, unsigned seed) {
    return textOfLines(std::vector<LineEnd>{end}, minLine, maxLine, size, seed);
}

// A kernel driven over the text as the translation drives it: a half of
// 32000 bytes at a time into an output half of 32000, called again wherever
// it stops, a byte stepped over where it cannot start. Returns the share of
// the bytes its block steps took.
double shareTaken(BulkKernel kernel, const std::string& text) {
    constexpr std::ptrdiff_t kHalf = 32000;
    std::vector<unsigned char> in(text.begin(), text.end()), out(kHalf);
    std::size_t taken = 0;
    for (std::size_t start = 0; start < in.size(); start += kHalf) {
        const unsigned char* const inEnd = in.data() + std::min(in.size(), start + kHalf);
        BulkRun run{in.data() + start, out.data()};
        while (run.in < inEnd) {
            const unsigned char* before = run.in;
            kernel(run, inEnd, out.data() + kHalf);
            taken += static_cast<std::size_t>(run.in - before);
            if (run.in == before) ++run.in;
            if (out.data() + kHalf - run.out < 512) run.out = out.data();
        }
    }
    return static_cast<double>(taken) / static_cast<double>(in.size());
}

// At least 90 % of text (lines of 1 to 200 bytes) through the kernel's block
// steps; and of sparse text, where no block can hold two line ends (lines of
// 65 to 200 bytes), with no block on the slow path.
void expectCommonPath(BulkKernel kernel, const std::string& text, const std::string& sparse, const std::string& name) {
    const double share = shareTaken(kernel, text);
    EXPECT_GE(share, 0.9) << name << ": the block steps took " << share * 100 << " % of the text";
    const std::uint64_t slowBefore = slowBlocksInThread;
    const double sparseShare = shareTaken(kernel, sparse);
    EXPECT_GE(sparseShare, 0.9) << name;
    EXPECT_EQ(slowBlocksInThread - slowBefore, 0U) << name << ": blocks with one line end at most took the slow path";
}

// Every shape at every offered level.
TEST(KernelGuards, BlockStepsTakeTextLikeInputOnTheCommonPath) {
    const LineEnd ends[] = {kMac, kDos, kUnix};
    const char* const names[] = {"mac", "dos", "unix"};
    for (KernelLevel level : kLevels) {
        if (level == KernelLevel::none || !levelOffered(level)) continue;
        LevelCap cap(level);
        for (int f = 0; f < 3; ++f) {
            const std::string text = textOfLines(ends[f], 1, 200, 1 << 20, 5);
            const std::string sparse = textOfLines(ends[f], 65, 200, 1 << 20, 6);
            for (int t = 0; t < 3; ++t) {
                const std::string name = std::string(levelName(level)) + " " + names[f] + " -> " + names[t];
                BulkKernel kernel = chooseTranslationKernel(conversionBetween(ends[f], ends[t]));
                ASSERT_NE(kernel, nullptr) << name;
                expectCommonPath(kernel, text, sparse, name);
            }
        }
    }
}

// The same for the block converter's kernels, every source set and target
// that rewrites something, over text whose line ends are of the source
// kinds (mixed where there are several): a lone byte or a pair is one line
// end, however its kernel finds it.
TEST(KernelGuards, PairRuleKernelsTakeTextLikeInputOnTheCommonPath) {
    for (KernelLevel level : kLevels) {
        if (level == KernelLevel::none || !levelOffered(level)) continue;
        LevelCap cap(level);
        for (unsigned sources = 1; sources <= kAnyLineEnd; ++sources) {
            std::vector<LineEnd> ends;
            for (const LineEnd& end : kTargets)
                if ((sources & kindOf(end)) != 0) ends.push_back(end);
            const std::string text = textOfLines(ends, 1, 200, 1 << 20, 7);
            const std::string sparse = textOfLines(ends, 65, 200, 1 << 20, 8);
            for (const LineEnd& target : kTargets) {
                if (rewrittenKinds(sources, target) == 0) continue;
                const std::string name = std::string(levelName(level)) + ", " + conversionName(sources, target);
                BulkKernel kernel = chooseConverterKernel(sources, target);
                ASSERT_NE(kernel, nullptr) << name;
                expectCommonPath(kernel, text, sparse, name);
            }
        }
    }
}

// The blank finder at every offered level gives the first space or tab
// before CR or LF as a byte at a time finds it, for random text cut at
// every start and end near the blocks' edges; and on text whose lines end
// without blanks its blocks pass over nearly all of it.
TEST(KernelGuards, BlankFinderAsTheModelAndOverWholeBlocks) {
    auto model = [](const unsigned char* p, const unsigned char* end) {
        for (; end - p >= 2; ++p) {
            if ((*p == ' ' || *p == '\t') && (p[1] == '\r' || p[1] == '\n')) return p;
        }
        return end;
    };
    std::mt19937 random(11);
    const char alphabet[] = {' ', '\t', '\r', '\n', 'a', 'b', 0};
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level)) continue;
        LevelCap cap(level);
        const BlankFinder find = chooseBlankFinder();
        for (int round = 0; round < 400; ++round) {
            // Sparse or dense in blanks and line ends.
            std::vector<unsigned char> text(1 + random() % 300);
            const auto dense = static_cast<unsigned>(1 + random() % 40);
            for (unsigned char& b : text)
                b = random() % dense == 0 ? static_cast<unsigned char>(alphabet[random() % 7]) : 'x';
            const unsigned char* const begin = text.data();
            for (std::size_t from = 0; from < std::min<std::size_t>(text.size(), 70); ++from) {
                const unsigned char* const end = begin + text.size() - random() % (text.size() - from);
                for (const unsigned char* p = begin + from; p < end;) {
                    const unsigned char* const found = find(p, end);
                    ASSERT_EQ(found - begin, model(p, end) - begin) << levelName(level) << " round " << round;
                    if (found == end) break;
                    p = found + 1;
                }
            }
        }
        if (level == KernelLevel::none) continue;
        const std::string plain = textOfLines(kDos, 1, 200, 1 << 20, 9);
        const auto* const p = reinterpret_cast<const unsigned char*>(plain.data());
        const std::uint64_t before = blankBlockBytesInThread;
        ASSERT_EQ(find(p, p + plain.size()), p + plain.size());
        const double share = static_cast<double>(blankBlockBytesInThread - before) / static_cast<double>(plain.size());
        EXPECT_GE(share, 0.99) << levelName(level) << ": whole blocks passed over " << share * 100 << " %";
    }
}

// The UTF-16 blank finder at every offered level, in either byte order:
// the first space or tab unit before a CR or LF unit as a unit at a time
// finds it (units that only share a byte with those are no match), from
// every unit near the blocks' edges and from odd addresses; and on UTF-16
// text whose lines end without blanks its blocks pass over nearly all of it.
TEST(KernelGuards, Blank16FinderAsTheModelAndOverWholeBlocks) {
    std::mt19937 random(12);
    // Blanks, line ends, letters, and units whose one byte is a blank's or
    // a line end's.
    const unsigned alphabet[] = {0x20, 0x09, 0x0D, 0x0A, 'a', 0x2000, 0x0D0A, 0x0920, 0x200D, 0x000D, 0};
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        auto put = [order](std::vector<unsigned char>& out, unsigned unit) {
            const auto low = static_cast<unsigned char>(unit & 0xFF);
            const auto high = static_cast<unsigned char>(unit >> 8);
            out.push_back(order == ByteOrder::little ? low : high);
            out.push_back(order == ByteOrder::little ? high : low);
        };
        auto unitAt = [order](const unsigned char* p) {
            return order == ByteOrder::little ? p[0] | unsigned{p[1]} << 8 : unsigned{p[0]} << 8 | p[1];
        };
        auto model = [&unitAt](const unsigned char* p, const unsigned char* end) {
            for (; end - p >= 4; p += 2) {
                const unsigned u = unitAt(p);
                const unsigned next = unitAt(p + 2);
                if ((u == 0x20 || u == 0x09) && (next == 0x0D || next == 0x0A)) return p;
            }
            return end;
        };
        const Blank16Units units = blank16Units(order);
        for (KernelLevel level : kLevels) {
            if (!levelOffered(level)) continue;
            LevelCap cap(level);
            const Blank16Finder find = chooseBlank16Finder();
            const std::string name = std::string(levelName(level)) + (order == ByteOrder::little ? ", LE" : ", BE");
            for (int round = 0; round < 300; ++round) {
                // One byte before the text when odd: loads from odd addresses.
                const std::size_t shift = static_cast<std::size_t>(round % 2);
                std::vector<unsigned char> text(shift, 'x');
                const auto units16 = static_cast<std::size_t>(1 + random() % 200);
                const auto dense = static_cast<unsigned>(1 + random() % 30);
                for (std::size_t k = 0; k < units16; ++k)
                    put(text, random() % dense == 0 ? alphabet[random() % std::size(alphabet)] : 'x');
                const unsigned char* const begin = text.data() + shift;
                const std::size_t size = text.size() - shift;
                for (std::size_t from = 0; from < std::min<std::size_t>(size, 140); from += 2) {
                    // Ends at a whole unit, or one byte short of one.
                    const std::size_t cut = random() % (size - from + 1);
                    const unsigned char* const end = begin + size - cut;
                    for (const unsigned char* p = begin + from; p < end;) {
                        const unsigned char* const found = find(p, end, units);
                        ASSERT_EQ(found - begin, model(p, end) - begin) << name << " round " << round;
                        if (found == end) break;
                        p = found + 2;
                    }
                }
            }
            if (level == KernelLevel::none) continue;
            std::vector<unsigned char> plain;
            for (const char c : textOfLines(kDos, 1, 200, 1 << 19, 9)) put(plain, static_cast<unsigned char>(c));
            const unsigned char* const p = plain.data();
            const std::uint64_t before = blankBlockBytesInThread;
            ASSERT_EQ(find(p, p + plain.size(), units), p + plain.size()) << name;
            const double share =
                static_cast<double>(blankBlockBytesInThread - before) / static_cast<double>(plain.size());
            EXPECT_GE(share, 0.99) << name << ": whole blocks passed over " << share * 100 << " %";
        }
    }
}

}  // namespace
}  // namespace lnmap::testing
