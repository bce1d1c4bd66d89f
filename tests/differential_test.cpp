// The fast forms held to the plain ones: every copy-loop form against the
// bytewise loop, and the filter's run against the byte-at-a-time model.
#include "harness/differential.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/kernels/bulk.h"
#include "engine/kernels/copy_run.h"
#include "engine/line_end_converter.h"
#include "harness/model_line_ends.h"

namespace lnmap::testing {
namespace {

using CopyForm = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, unsigned char*, std::size_t,
                                 unsigned char);

std::vector<std::pair<const char*, CopyForm>> copyForms() {
    std::vector<std::pair<const char*, CopyForm>> forms = {{"plain", copyRunWords}, {"chosen", chooseRunCopier()}};
#if LNMAP_HAVE_X86_KERNELS
    forms.emplace_back("sse2", copyRunSse2);
#endif
    return forms;
}

TEST(CopyRun, EveryFormAgreesWithTheBytewiseLoop) {
    std::mt19937 random(12345);
    std::vector<unsigned char> src(300), dst(300), expected(300);
    for (int round = 0; round < 20000; ++round) {
        // Sparse, dense and absent stop bytes at every offset and length.
        int density = round % 4 == 0 ? 2 : round % 4 == 1 ? 40 : 1000;
        unsigned char stop = round % 2 ? 0x0D : 0x0A;
        for (auto& b : src) {
            auto r = random() % static_cast<unsigned>(density);
            b = r == 0 ? stop : r == 1 ? 0 : static_cast<unsigned char>(random() % 256);
        }
        std::size_t offset = random() % 40;
        std::size_t readable = random() % (src.size() - offset + 1);
        std::size_t limit = readable == 0 ? 0 : random() % (readable + 1);
        std::size_t writable = limit + random() % 40;
        std::fill(expected.begin(), expected.end(), 0);
        std::size_t want = copyRunBytewise(src.data() + offset, limit, expected.data(), stop);
        for (auto [name, form] : copyForms()) {
            std::fill(dst.begin(), dst.end(), 0);
            std::size_t got = form(src.data() + offset, limit, readable, dst.data(), writable, stop);
            ASSERT_EQ(got, want) << name << " round " << round;
            ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + static_cast<long>(got), expected.begin())) << name;
            ASSERT_TRUE(std::all_of(dst.begin() + static_cast<long>(writable), dst.end(),
                                    [](unsigned char b) { return b == 0; }))
                << name << " stored past what it may";
        }
    }
}

// The line ends of a NUL-free text rewritten the plain way.
std::string rewriteLineEnds(const std::string& text, LineEnd from, LineEnd to) {
    std::string out;
    const std::string target(reinterpret_cast<const char*>(to.bytes), static_cast<std::size_t>(to.length));
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool pair = from.length == 2 && i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n';
        if (pair || (from.length == 1 && static_cast<unsigned char>(text[i]) == from.bytes[0])) {
            out += target;
            i += pair ? 1 : 0;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Input for a block kernel: dense line ends or sparse ones (one or two to a
// block), NUL bytes often or seldom, and on even rounds runs of CR LF so that
// blocks end on every part of a pair.
std::vector<unsigned char> kernelInput(std::mt19937& random, int round, std::size_t size) {
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\xe9', '\0'};
    std::vector<unsigned char> in(size);
    const int nulOdds = round % 3 == 0 ? 8 : 1000;
    const unsigned endOdds = round % 4 == 1 ? 14 : 1;
    for (auto& b : in) {
        b = random() % endOdds == 0 ? static_cast<unsigned char>(alphabet[random() % 7]) : 'x';
        if (random() % static_cast<unsigned>(nulOdds) == 0) b = 0;
    }
    if (round % 2 == 0) {
        for (std::size_t i = random() % 40; i + 1 < in.size(); i += 2) {
            in[i] = '\r';
            in[i + 1] = '\n';
        }
    }
    return in;
}

// Runs a kernel over random input with every amount of input and output
// room, guard bytes past the output room that must stay untouched, and holds
// what it took and made to expected(taken): no NUL taken, and with
// pairsWhole no CR LF split.
template <class Expected>
void holdKernelInBounds(BulkKernel kernel, std::mt19937& random, bool pairsWhole, Expected expected) {
    ASSERT_NE(kernel, nullptr);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t inRoom = random() % 400, outRoom = random() % 400;
        std::vector<unsigned char> in = kernelInput(random, round, inRoom + 64);
        std::vector<unsigned char> out(outRoom + 64, 0x5A);
        BulkRun run{in.data(), out.data()};
        kernel(run, in.data() + inRoom, out.data() + outRoom);
        ASSERT_LE(run.in, in.data() + inRoom);
        ASSERT_LE(run.out, out.data() + outRoom) << "round " << round;
        ASSERT_TRUE(
            std::all_of(out.begin() + static_cast<long>(outRoom), out.end(), [](unsigned char b) { return b == 0x5A; }))
            << "stored past the output room, round " << round;
        std::string taken(reinterpret_cast<const char*>(in.data()), static_cast<std::size_t>(run.in - in.data()));
        ASSERT_EQ(taken.find('\0'), std::string::npos);
        if (pairsWhole && !taken.empty() && taken.back() == '\r') {
            ASSERT_NE(in[taken.size()], '\n') << "split a pair, round " << round;
        }
        std::string made(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(run.out - out.data()));
        ASSERT_EQ(made, expected(taken)) << "round " << round;
    }
}

// Each of the filter's block kernels against the plain rewrite of what it took.
TEST(BulkKernels, AgreeWithThePlainRewriteAndStayInBounds) {
    const LineEnd ends[] = {kMac, kDos, kUnix};
    std::mt19937 random(99);
    for (KernelLevel level : kLevels) {
        if (level == KernelLevel::none || !levelOffered(level)) continue;
        LevelCap cap(level);
        SCOPED_TRACE(levelName(level));
        for (LineEnd from : ends) {
            for (LineEnd to : ends) {
                SCOPED_TRACE(std::to_string(from.length) + "/" + std::to_string(to.length));
                holdKernelInBounds(chooseTranslationKernel(conversionBetween(from, to)), random, from.length == 2,
                                   [&](const std::string& taken) { return rewriteLineEnds(taken, from, to); });
            }
        }
    }
}

// Each of the block converter's own kernels against the model of the pair
// rule over what it took (a CR it took last is lone: no LF follows it).
TEST(BulkKernels, PairRuleKernelsAgreeWithTheModelAndStayInBounds) {
    struct Row {
        PairRuleShape shape;
        unsigned sources;
        LineEnd target;
    } const rows[] = {
        {kLoneCrToLf, kLoneCr, kUnix},           {kLoneLfToCr, kLoneLf, kMac},
        {kLoneCrToPair, kLoneCr, kDos},          {kLoneLfToPair, kLoneLf, kDos},
        {kLonesToPair, kLoneCr | kLoneLf, kDos}, {kAllToLf, kCrLfPair | kLoneCr, kUnix},
        {kAllToCr, kCrLfPair | kLoneLf, kMac},
    };
    std::mt19937 random(7);
    for (KernelLevel level : kLevels) {
        if (level == KernelLevel::none || !levelOffered(level)) continue;
        LevelCap cap(level);
        SCOPED_TRACE(levelName(level));
        for (const Row& row : rows) {
            SCOPED_TRACE("shape " + std::to_string(row.shape));
            holdKernelInBounds(chooseConverterKernel(row.sources, row.target), random, true,
                               [&](const std::string& taken) { return modelConvert(taken, row.sources, row.target); });
        }
    }
}

// Long random streams in many shapes: chunk sizes from one byte up to a full
// half, empty reads in mid-stream, interrupted and failed reads, short,
// interrupted and failed writes.
TEST(AgainstModel, RandomScenarios) {
    std::mt19937_64 random(777);
    for (int round = 0; round < 600; ++round) {
        std::string diff = compareWithModel(randomScenario(random, 200000));
        ASSERT_EQ(diff, "") << "round " << round;
    }
}

TEST(AgainstModel, Edges) {
    std::string full(32000, 'a');
    std::vector<Scenario> scenarios;
    // A group that would cross the end of the output half, in each position.
    for (std::size_t cut : {31744U, 31745U, 31800U, 31999U, 32000U}) {
        Scenario s;
        std::string text = std::string(cut, 'a') + "\r\n" + std::string(600, 'b') + "\r\n";
        s.reads = inChunks(text + text, 32000);
        scenarios.push_back(s);
    }
    // A pair whose CR ends a chunk, with the next read empty, failed, or a NUL.
    for (ReadStep next : {ReadStep{"", 0}, ReadStep{"", EIO}, ReadStep{"", EINTR}, ReadStep{std::string("\0\n", 2)}}) {
        Scenario s;
        s.reads = {{full.substr(1) + "\r"}, next, {"\nz"}};
        scenarios.push_back(s);
    }
    Scenario refused;
    refused.refuseAllocation = true;
    refused.reads = {{"a\r\n"}};
    scenarios.push_back(refused);
    for (const Scenario& s : scenarios) EXPECT_EQ(compareWithModel(s), "");
}

// Blocks that end exactly at the end of the output half, with a pair split
// between the last block and the byte after it, for every offset.
TEST(AgainstModel, BlocksMeetingTheEndOfTheHalf) {
    for (LineEnd to : {kDos, kUnix, kMac}) {
        for (std::size_t lead = 0; lead < 260; ++lead) {
            Scenario s;
            s.from = kDos;
            s.to = to;
            s.blockSize = 2048;
            std::string text(lead, 'a');
            while (text.size() < 3000) text += std::string(30 + lead % 3, 'b') + "\r\n";
            s.reads = inChunks(text, 1024);
            EXPECT_EQ(compareWithModel(s), "") << "lead " << lead;
        }
    }
}

// Every input the fuzzer kept in the committed corpus, replayed here so that
// each build checks them even where libFuzzer is not at hand.
TEST(AgainstModel, FuzzCorpus) {
    std::filesystem::path corpus = LNMAP_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Scenario s = decodeScenario(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(compareWithModel(s), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace lnmap::testing
