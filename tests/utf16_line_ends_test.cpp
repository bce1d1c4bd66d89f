// UTF-16 line ends by the pair rule in code units: the model against
// hand-worked cases in both byte orders, the converter and counter against
// the model at every kernel level (spans cut at odd and even places), and
// the kernels' share of the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness/differential.h"
#include "harness/model_line_ends.h"

namespace lnmap::testing {
namespace {

using namespace std::string_literals;

// Units whose bytes hold 0D or 0A are kept: only the units 000D and 000A
// are line ends, in either byte order; CR LF is one line end, CR CR LF a
// lone CR and a pair.
TEST(Utf16LineEnds, ModelByHand) {
    constexpr unsigned a = 'a';
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        const std::string in = units16({0xFEFF, a, CR, LF, 0x010D, 0x0D0A, CR, CR, LF, 0x0A0D, LF, CR}, order);
        struct Row {
            unsigned sources;
            LineEnd target;
            std::string out;
        } const rows[] = {
            {kAnyLineEnd, kLfLineEnd, units16({0xFEFF, a, LF, 0x010D, 0x0D0A, LF, LF, 0x0A0D, LF, LF}, order)},
            {kAnyLineEnd, kCrLfLineEnd,
             units16({0xFEFF, a, CR, LF, 0x010D, 0x0D0A, CR, LF, CR, LF, 0x0A0D, CR, LF, CR, LF}, order)},
            {kCrLfPair, kCrLineEnd, units16({0xFEFF, a, CR, 0x010D, 0x0D0A, CR, CR, 0x0A0D, LF, CR}, order)},
            {kLoneLf, kCrLfLineEnd,
             units16({0xFEFF, a, CR, LF, 0x010D, 0x0D0A, CR, CR, LF, 0x0A0D, CR, LF, CR}, order)},
            {0, kLfLineEnd, in},
        };
        for (const Row& row : rows) {
            EXPECT_TRUE(modelConvert16(in, row.sources, row.target, order) == row.out)
                << conversionName(row.sources, row.target);
        }
        const LineEndCounts c = modelCount16(in + units16({0}, order) + "x", order);
        EXPECT_EQ(c.pairs, 2U);
        EXPECT_EQ(c.loneCrs, 2U);
        EXPECT_EQ(c.loneLfs, 1U);
        EXPECT_TRUE(c.nul);
        EXPECT_TRUE(c.endsWithoutLineEnd);  // an odd last byte is no unit
        EXPECT_FALSE(modelCount16(units16({a, CR}, order), order).endsWithoutLineEnd);
    }
    // The other order's line ends are no line ends.
    EXPECT_EQ(modelCount16(units16({CR, LF}, ByteOrder::big), ByteOrder::little).pairs, 0U);
}

// Every source set, target and byte order, at every level: short inputs cut
// at every place (odd and even), long ones at random places; and the
// fuzzers' random cases.
TEST(Utf16LineEnds, ConverterAndCounterAsTheModelAtEveryLevel) {
    std::mt19937_64 random(17);
    std::vector<Utf16Case> cases;
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        for (const std::string& in :
             {""s, units16({CR}, order), units16({CR, LF}, order), units16({CR, CR, LF}, order),
              units16({'a', CR}, order) + "z", units16({0x0D0A, 0x0A0D, 0x010D, 0, CR, 0, LF}, order)}) {
            for (unsigned sources = 0; sources <= kAnyLineEnd; ++sources) {
                for (const LineEnd& target : kTargets) {
                    for (std::size_t at = 0; at <= in.size(); ++at)
                        cases.push_back({{in, {at}, sources, target}, order});
                }
            }
        }
    }
    for (int i = 0; i < 3000; ++i) cases.push_back(randomUtf16Case(random, i % 10 == 0 ? 30000 : 400));
    for (const Utf16Case& c : cases) {
        const std::string diff = compareUtf16ConverterWithModel(c);
        ASSERT_EQ(diff, "") << conversionName(c.units.sources, c.units.target) << ", "
                            << (c.order == ByteOrder::little ? "little" : "big") << "-endian, " << c.units.input.size()
                            << " bytes in " << c.units.cuts.size() + 1 << " spans";
    }
}

// On text, every level with block kernels takes nearly every byte in them,
// in both byte orders, for every conversion that changes anything.
TEST(Utf16LineEnds, KernelsTakeTheirShare) {
    std::mt19937_64 random(3);
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        std::string text;
        while (text.size() < (1 << 18)) {
            const auto line = static_cast<unsigned>(random() % 90);
            std::string s;
            for (unsigned i = 0; i < line; ++i) text += units16({static_cast<unsigned>('a' + random() % 26)}, order);
            const unsigned kind = static_cast<unsigned>(random() % 3);
            text += kind == 0 ? units16({CR, LF}, order) : kind == 1 ? units16({LF}, order) : units16({CR}, order);
        }
        for (KernelLevel level : kLevels) {
            if (level == KernelLevel::none || !levelOffered(level)) continue;
            LevelCap cap(level);
            EXPECT_NE(chooseUnits16Kernel(), nullptr) << levelName(level);
            for (unsigned sources = 1; sources <= kAnyLineEnd; ++sources) {
                for (const LineEnd& target : kTargets) {
                    Utf16LineEndConverter converter(sources, target, order);
                    const std::uint64_t before = kernelBytesInThread;
                    const std::string out =
                        convertInSpans(converter, text, {text.size() / 3 + 1, text.size() / 2});  // odd cut too
                    if (out == text) continue;
                    EXPECT_GE(kernelBytesInThread - before, text.size() * 9 / 10)
                        << levelName(level) << ", " << conversionName(sources, target);
                }
            }
        }
    }
}

}  // namespace
}  // namespace lnmap::testing
