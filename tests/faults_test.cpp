// The failures a pipeline really meets, against the built binary: readers that
// go away, slow and stopped peers, streams longer than 4 GiB, odd arguments.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/process.h"

namespace lnmap::testing {
namespace {

std::string quoted() { return "'" + lnmapPath() + "'"; }

// Lines with lone CRs and LFs, NULs and high bytes among the pairs.
std::string mixedText(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " caf\xc3\xa9";
        if (i % 7 == 0) text += '\r';
        if (i % 11 == 0) text += std::string(1, '\0');
        if (i % 13 == 0) text += "\n";
        text += std::string(i % 300, 'x') + "\r\n";
    }
    return text;
}

TEST(ReaderGoesAway, SigpipeEndsTheFilterAtOnce) {
    ProcessResult r =
        runShell("yes | timeout 20 " + quoted() + " -funix -tdos | head -c 1 >/dev/null; echo ${PIPESTATUS[1]}");
    EXPECT_EQ(r.out, "141\n");  // killed by SIGPIPE
    EXPECT_EQ(r.err, kBanner);
}

TEST(ReaderGoesAway, IgnoredSigpipeIsAWriteError) {
    ProcessResult r = runShell("trap '' PIPE; yes 2>/dev/null | timeout 20 " + quoted() +
                               " -funix -tdos | head -c 1 >/dev/null; echo ${PIPESTATUS[1]}");
    EXPECT_EQ(r.out, "4\n");
    EXPECT_EQ(r.err, kBanner + "\nError writing standard output: Broken pipe\n");
}

// Slow or stopped peers change when bytes move, never which bytes come out.
TEST(SlowPeers, OutputIsTheSameWhateverThePace) {
    const std::string input = mixedText(3000);
    ProcessResult reference = runProcess({lnmapPath(), "-fdos", "-tunix"}, input);
    ASSERT_EQ(reference.status, 0);
    struct {
        const char* name;
        std::string input;
        Pacing pacing;
    } const rows[] = {
        {"producer writing one byte at a time with pauses", input.substr(0, 3000), {1, 200, 0, 0, 0, 0}},
        {"producer writing odd chunks", input, {4093, 100, 0, 0, 0, 0}},
        {"consumer reading 100 bytes at a time", input, {0, 0, 100, 20, 0, 0}},
        {"filter stopped and continued mid-stream", input, {65536, 0, 0, 0, input.size() / 3, 300}},
    };
    for (const auto& row : rows) {
        ProcessResult expected =
            row.input.size() == input.size() ? reference : runProcess({lnmapPath(), "-fdos", "-tunix"}, row.input);
        ProcessResult r = runProcess({lnmapPath(), "-fdos", "-tunix"}, row.input, row.pacing);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, kBanner) << row.name;
        EXPECT_TRUE(r.out == expected.out) << row.name;
    }
}

// Standard streams left non-blocking by whoever started the filter: a stream
// that is not ready yet is waited for, without spinning, and nothing is lost.
TEST(NonBlockingStreams, SlowPeersAreWaitedFor) {
    const std::string input = mixedText(12000);  // about 2.3 MB
    ProcessResult reference = runProcess({lnmapPath(), "-fdos", "-tunix"}, input);
    ASSERT_EQ(reference.status, 0);
    Pacing slowReader{0, 0, 65536, 3000, 0, 0};
    slowReader.nonBlockingOutput = true;
    Pacing trickle{8191, 1000, 0, 0, 0, 0};
    trickle.nonBlockingInput = true;
    Pacing both = slowReader;
    both.writeChunk = 100000;
    both.writePauseMicros = 20000;
    both.nonBlockingInput = true;
    struct {
        const char* name;
        Pacing pacing;
    } const rows[] = {{"output", slowReader}, {"input", trickle}, {"input and output", both}};
    for (const auto& row : rows) {
        ProcessResult r = runProcess({lnmapPath(), "-fdos", "-tunix"}, input, row.pacing);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, kBanner) << row.name;
        EXPECT_TRUE(r.out == reference.out) << row.name << ": " << r.out.size() << " of " << reference.out.size();
    }
}

TEST(NonBlockingStreams, WaitingTakesNoProcessorTime) {
    // Half the input, two seconds of silence, the rest and two more seconds
    // before the end: a busy loop would burn the whole four seconds.
    const std::string input = mixedText(400);
    Pacing pauses{input.size() / 2 + 1, 2000000, 0, 0, 0, 0};
    pauses.nonBlockingInput = true;
    pauses.nonBlockingOutput = true;
    ProcessResult r = runProcess({lnmapPath(), "-fdos", "-tunix"}, input, pauses);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, runProcess({lnmapPath(), "-fdos", "-tunix"}, input).out);
    EXPECT_GE(r.wallSeconds, 3.9);
    EXPECT_LT(r.cpuSeconds, 0.4) << "of " << r.wallSeconds << " s";
}

TEST(NonBlockingStreams, ReaderGoingAwayWhileWaitedForEndsTheFilterAtOnce) {
    const std::string input(16 << 20, 'x');  // far more than a pipe holds
    for (bool ignored : {false, true}) {
        Pacing gone{};
        gone.nonBlockingOutput = true;
        gone.closeOutputAfterMillis = 500;
        gone.ignoreSigpipe = ignored;
        ProcessResult r = runProcess({lnmapPath(), "-fdos", "-tunix"}, input, gone);
        if (ignored) {
            EXPECT_EQ(r.status, 4);
            EXPECT_EQ(r.err, kBanner + "\nError writing standard output: Broken pipe\n");
        } else {
            EXPECT_EQ(r.status, 128 + SIGPIPE);
            EXPECT_EQ(r.err, kBanner);
        }
        EXPECT_LT(r.wallSeconds, 3.0) << "ignored SIGPIPE: " << ignored;
        EXPECT_LT(r.cpuSeconds, 0.4) << "ignored SIGPIPE: " << ignored;
    }
}

// More than 4 GiB through pipes, made on the fly and never stored. The expected
// length and checksum come from yes writing the converted lines itself.
TEST(LongStream, MoreThanFourGibibytes) {
    const std::string script = R"(line=$'a line with caf\xc3\xa9, a lone CR\r and a tab\tin it'
lines=$(( (4 * 1024 * 1024 * 1024 + 512 * 1024 * 1024) / (${#line} + 1) ))
got=$(yes "$line" | head -n "$lines" | LNMAP -funix -tdos | cksum; s=("${PIPESTATUS[@]}"); [ "${s[2]}${s[3]}" = 00 ]) || exit 1
want=$(yes "$line"$'\r' | head -n "$lines" | cksum) || exit 1
echo "$got"; echo "$want")";
    std::string command = script;
    command.replace(command.find("LNMAP"), 5, quoted());
    ProcessResult r = runShell(command);
    ASSERT_EQ(r.status, 0) << r.err;
    auto newline = r.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::string got = r.out.substr(0, newline);
    std::string want = r.out.substr(newline + 1);
    EXPECT_EQ(got + "\n", want);
    // The length field of cksum: over 4 GiB of output.
    EXPECT_GT(std::stoull(got.substr(got.find(' ') + 1)), 4ULL << 30);
}

TEST(Arguments, FormatNamesInAnyCaseAndHighBytes) {
    const std::string input = "a\rb\nc\r\nd";
    struct {
        std::string name;
        std::string asSource;  // the input read with this source, written as unix
    } const rows[] = {
        {"mac", "a\nb\nc\n\nd"},
        {"MAC", "a\nb\nc\n\nd"},
        {"Mac", "a\nb\nc\n\nd"},
        {"mAc", "a\nb\nc\n\nd"},
        {"unix", "a\rb\nc\r\nd"},
        {"UNIX", "a\rb\nc\r\nd"},
        {"Unix", "a\rb\nc\r\nd"},
        {"uNiX", "a\rb\nc\r\nd"},
        {"dos", "a\rb\nc\nd"},
        {"DOS", "a\rb\nc\nd"},
        {"DoS", "a\rb\nc\nd"},
        {"os2", "a\rb\nc\nd"},
        {"OS2", "a\rb\nc\nd"},
        {"\xcd\xc1\xc3", "a\rb\nc\nd"},  // high bytes are no letters: CR LF
        {"m\xe1"
         "c",
         "a\rb\nc\nd"},
        {"\xff", "a\rb\nc\nd"},
        {"unix\x80", "a\rb\nc\nd"},
    };
    for (const auto& row : rows) {
        ProcessResult r = runProcess({lnmapPath(), "-f" + row.name, "-tunix"}, input);
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.err, kBanner) << row.name;
        EXPECT_EQ(r.out, row.asSource) << row.name;
    }
    // A high byte as the option letter is a parameter error.
    ProcessResult bad = runProcess({lnmapPath(), "-\xe9unix", "-tunix"}, input);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace lnmap::testing
