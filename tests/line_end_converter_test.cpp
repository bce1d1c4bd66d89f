// The block converter of line ends as files hold them (the pair rule): the
// model against hand-worked cases, the converter against the model at every
// kernel level for every source set and target, over inputs cut into spans at
// every place; a second pass; and the kernels' share of the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness/differential.h"
#include "harness/model_line_ends.h"

namespace lnmap::testing {
namespace {

using namespace std::string_literals;

// Bytes dense in CR, LF and NUL, among ordinary and high ones.
std::string denseInput(std::mt19937_64& random, std::size_t size) {
    const char alphabet[] = "\r\n\r\n\r\0a\xe9";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s += alphabet[random() % (sizeof alphabet - 1)];
    return s;
}

// Lines of text with mixed line ends, a third of each kind, now and then a NUL.
std::string textInput(std::mt19937_64& random, std::size_t size, bool nul) {
    std::string s;
    const char* const ends[] = {"\r\n", "\n", "\r"};
    while (s.size() < size) {
        const auto line = static_cast<std::size_t>(random() % 90);
        for (std::size_t i = 0; i < line; ++i) s += static_cast<char>('a' + random() % 26);
        s += ends[random() % 3];
        if (nul && random() % 40 == 0) s += '\0';
    }
    s.resize(size);
    return s;
}

TEST(PairRule, ModelByHand) {
    const std::string in = "a\rb\nc\r\nd\r\r\ne\n\r";
    struct Row {
        unsigned sources;
        LineEnd target;
        std::string out;
    } const rows[] = {
        {kAnyLineEnd, kLfLineEnd, "a\nb\nc\nd\n\ne\n\n"},
        {kAnyLineEnd, kCrLfLineEnd, "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n"},
        {kAnyLineEnd, kCrLineEnd, "a\rb\rc\rd\r\re\r\r"},
        {kLoneLf, kCrLfLineEnd, "a\rb\r\nc\r\nd\r\r\ne\r\n\r"},  // a pair stays a pair
        {kLoneCr, kLfLineEnd, "a\nb\nc\r\nd\n\r\ne\n\n"},
        {kCrLfPair, kLfLineEnd, "a\rb\nc\nd\r\ne\n\r"},  // CR CR LF: a lone CR, then a pair
        {kLoneLf, kCrLineEnd, "a\rb\rc\r\nd\r\r\ne\r\r"},
        {0, kLfLineEnd, in},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(modelConvert(in, row.sources, row.target), row.out) << conversionName(row.sources, row.target);
    }
    const LineEndCounts c = modelCount("a\r\n\r\0\n\r\r\nb"s);
    EXPECT_EQ(c.pairs, 2U);
    EXPECT_EQ(c.loneCrs, 2U);
    EXPECT_EQ(c.loneLfs, 1U);
    EXPECT_TRUE(c.nul);
    EXPECT_TRUE(c.endsWithoutLineEnd);
    EXPECT_FALSE(modelCount("a\r").endsWithoutLineEnd);
    EXPECT_FALSE(modelCount("").endsWithoutLineEnd);
}

// Every source set, every target, every level: short inputs cut once at every
// place and twice at random, long ones at random places, both directions of
// a pair split between spans, a CR as the last byte, NUL bytes kept.
TEST(PairRule, ConverterAndCounterAsTheModelAtEveryLevel) {
    std::mt19937_64 random(11);
    std::vector<std::string> inputs = {"", "\r", "\n", "\r\n", "\r\r\n", "\r\n\n", "a\r", "\r\0\n"s, "\0\0"s};
    for (int i = 0; i < 40; ++i) inputs.push_back(denseInput(random, static_cast<std::size_t>(1 + random() % 48)));
    for (std::size_t size : {300U, 4099U, 70001U}) {
        inputs.push_back(textInput(random, size, false));
        inputs.push_back(textInput(random, size, true));
        inputs.push_back(denseInput(random, size));
    }
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level)) continue;
        LevelCap cap(level);
        for (unsigned sources = 0; sources <= kAnyLineEnd; ++sources) {
            for (const LineEnd& target : kTargets) {
                LineEndConverter converter(sources, target);
                for (const std::string& in : inputs) {
                    const std::string expected = modelConvert(in, sources, target);
                    std::vector<std::vector<std::size_t>> cuttings = {{}};
                    if (in.size() <= 48) {
                        for (std::size_t at = 0; at <= in.size(); ++at) cuttings.push_back({at});
                    }
                    for (int k = 0; k < 4; ++k) {
                        std::vector<std::size_t> cuts;
                        for (std::size_t at = 0; at < in.size();
                             at += static_cast<std::size_t>(1 + random() % (in.size() / 3 + 2))) {
                            cuts.push_back(at);
                        }
                        cuttings.push_back(cuts);
                    }
                    for (const auto& cuts : cuttings) {
                        const std::string got = convertInSpans(converter, in, cuts);
                        ASSERT_TRUE(got == expected)
                            << levelName(level) << ", " << conversionName(sources, target) << ", input of " << in.size()
                            << " bytes in " << cuts.size() + 1 << " spans";
                    }
                    const LineEndCounts want = modelCount(in);
                    LineEndCounter counter;
                    std::size_t from = 0;
                    for (std::size_t at = 0; from < in.size(); at += static_cast<std::size_t>(1 + random() % 5000)) {
                        const std::size_t to = std::min(in.size(), at);
                        const std::string span = in.substr(from, to - from);
                        counter.add(reinterpret_cast<const unsigned char*>(span.data()), span.size());
                        from = to;
                        // A CR that ends a span may begin a pair: not yet lone.
                        ASSERT_LE(counter.counts(false).loneCrs, want.loneCrs);
                    }
                    const LineEndCounts c = counter.counts();
                    ASSERT_TRUE(c.pairs == want.pairs && c.loneCrs == want.loneCrs && c.loneLfs == want.loneLfs &&
                                c.nul == want.nul && c.endsWithoutLineEnd == want.endsWithoutLineEnd &&
                                c.bytes == want.bytes)
                        << "counts of an input of " << in.size() << " bytes";
                    EXPECT_EQ(converter.changes(c), expected != in) << conversionName(sources, target);
                }
            }
        }
    }
}

// A second pass changes nothing wherever the converter says it settles; where
// it says not (the pair in the source set and a lone byte kept beside the
// target), an input shows the change.
TEST(PairRule, SecondPass) {
    std::mt19937_64 random(5);
    std::vector<std::string> inputs = {"x\r\r\ny", "x\r\n\ny"};
    for (int i = 0; i < 300; ++i) inputs.push_back(denseInput(random, static_cast<std::size_t>(random() % 40)));
    for (unsigned sources = 1; sources <= kAnyLineEnd; ++sources) {
        for (const LineEnd& target : kTargets) {
            const LineEndConverter converter(sources, target);
            bool changedAgain = false;
            for (const std::string& in : inputs) {
                const std::string once = modelConvert(in, sources, target);
                changedAgain = changedAgain || modelConvert(once, sources, target) != once;
            }
            EXPECT_EQ(converter.settles(), !changedAgain) << conversionName(sources, target);
        }
    }
}

// On text, every level with block kernels takes nearly every byte in them,
// for every conversion that changes anything: those that drop a byte of
// each pair, and those of lone bytes, which the filter has no kernel for.
TEST(PairRule, KernelsTakeTheirShare) {
    std::mt19937_64 random(3);
    const std::string text = textInput(random, 1 << 18, false);
    for (KernelLevel level : kLevels) {
        if (level == KernelLevel::none || !levelOffered(level)) continue;
        LevelCap cap(level);
        for (unsigned sources = 1; sources <= kAnyLineEnd; ++sources) {
            for (const LineEnd& target : kTargets) {
                if (rewrittenKinds(sources, target) != 0) {
                    EXPECT_NE(chooseConverterKernel(sources, target), nullptr)
                        << levelName(level) << ", " << conversionName(sources, target);
                }
                LineEndConverter converter(sources, target);
                const std::uint64_t before = kernelBytesInThread;
                const std::string out = convertInSpans(converter, text, {text.size() / 3, text.size() / 2});
                if (out == text) continue;
                EXPECT_GE(kernelBytesInThread - before, text.size() * 9 / 10)
                    << levelName(level) << ", " << conversionName(sources, target);
            }
        }
    }
}

}  // namespace
}  // namespace lnmap::testing
