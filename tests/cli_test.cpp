// The built filter as a user meets it: command lines, messages, statuses,
// and data through real pipes, files and devices.
#include <gtest/gtest.h>

#include <string>

#include "tests/process.h"

namespace lnmap::testing {
namespace {

using namespace std::string_literals;

// Compared character for character with standard error, so a change to the spacing or wording of
// the filter's help must be made here too.
const std::string kUsage =
    "\nTranslates end of line characters. Parameters:"
    "\n\n\tlnmap [-?] -ffmtstr -tfmtstr\n\n"
    "where -f indicates format to translate from, and -t is\nthe destination format.\n"
    "and fmtstr is one of the following:\n"
    "\tmac\tuses <CR> = 0xD\n"
    "\tdos,os2\tuses <CR><LF> = 0xD,0xA\n"
    "\tunix\tuses <LF> = 0xA\n\n";
const std::string kError = "\nError in parameters.\n";

// Puts the program's path in front, so rows list only the arguments a user would type.
ProcessResult lnmap(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), lnmapPath());
    return runProcess(args, input);
}

TEST(CommandLine, StatusAndMessages) {
    // Arguments take effect in order: a help request before "-zz" wins with status 0, but after it
    // the error has already been decided. A bare "-f" or "-t" counts as given with an empty name,
    // so "-f" and "-t" together succeed, while "-fdos" alone fails for want of a target.
    struct {
        std::vector<std::string> args;
        int status;
        std::string afterBanner;
    } const rows[] = {
        {{}, 2, kError + kUsage},
        {{"-?"}, 0, kUsage},
        {{"?"}, 0, kUsage},
        {{"-?xyz"}, 0, kUsage},
        {{"-funix", "-?", "-zz"}, 0, kUsage},
        {{"-zz", "-?"}, 2, kError + kUsage},
        {{"-fdos"}, 2, kError + kUsage},
        {{"-tmac"}, 2, kError + kUsage},
        {{"-f", "unix"}, 2, kError + kUsage},
        {{"--fdos", "-tunix"}, 2, kError + kUsage},
        {{"-Fdos", "-tunix"}, 2, kError + kUsage},
        {{"", "-fdos", "-tunix"}, 2, kError + kUsage},
        {{"-", "-fdos", "-tunix"}, 2, kError + kUsage},
        {{"/fdos", "/tunix"}, 2, kError + kUsage},
        {{"-tmac", "-fdos"}, 0, ""},
        {{"funix", "tmac"}, 0, ""},
        {{"-f", "-t"}, 0, ""},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const std::string& a : row.args) shown += "'" + a + "' ";
        ProcessResult r = lnmap(row.args, "x");
        EXPECT_EQ(r.status, row.status) << shown;
        EXPECT_EQ(r.err, kBanner + row.afterBanner) << shown;
        // Rows that really translate are left out, since their output is checked in the next test;
        // help and errors must leave standard output empty.
        if (row.status != 0 || !row.afterBanner.empty()) {
            EXPECT_EQ(r.out, "") << shown;
        }
    }
}

TEST(CommandLine, SettingsReachTheTranslation) {
    // The s suffix keeps the embedded NUL and the "e" after it, which a plain literal would cut
    // off. The expected outputs all end in "de" because the translation drops the NUL.
    const std::string input = "a\rb\nc\r\nd\0e"s;
    struct {
        // A single-byte source also matches inside CR LF. From unix to dos, "c\r\n" becomes
        // "c\r\r\n": the CR stays and the LF turns into CR LF. Unknown names act as CR LF, as the
        // empty one does, so a row with two of them changes only the NUL.
        std::vector<std::string> args;
        std::string out;
    } const rows[] = {
        {{"-fdos", "-tunix"}, "a\rb\nc\nde"},
        {{"-fmac", "-funix", "-tdos"}, "a\rb\r\nc\r\r\nde"},  // the last -f counts
        {{"funix", "tmac"}, "a\rb\rc\r\rde"},
        {{"-fUnIx", "-tMAC"}, "a\rb\rc\r\rde"},
        {{"-fmac", "-t"}, "a\r\nb\nc\r\n\nde"},  // an empty name is CR LF
        {{"-fos2", "-tnonsense"}, "a\rb\nc\r\nde"},
        {{"-f\xc3\xa9", "-t\xff"}, "a\rb\nc\r\nde"},
    };
    for (const auto& row : rows) {
        ProcessResult r = lnmap(row.args, input);
        EXPECT_EQ(r.status, 0) << row.args[0];
        EXPECT_EQ(r.err, kBanner) << row.args[0];
        EXPECT_EQ(r.out, row.out) << row.args[0];
    }
}

TEST(Pipes, LargeInputThroughRealPipes) {
    std::string input, expected;
    for (int i = 0; i < 50000; ++i) {
        // The run of high bytes varies from 0 to 96, so line ends fall at shifting places relative
        // to the block edges. These bytes alone come to about 2.4 million.
        std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '\xe9');
        input += line + "\r\n";
        expected += line + "\n";
    }
    ProcessResult r = lnmap({"-fdos", "-tunix"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out.size(), expected.size());
    // A plain truth test keeps a failure from printing both texts, megabytes long.
    EXPECT_TRUE(r.out == expected);
}

TEST(StreamFailures, ReportedWithTheSystemsReason) {
    // The quotes keep a path with spaces as one word for the shell.
    const std::string bin = "'" + lnmapPath() + "'";
    // The endless row proves that a failed write stops the filter rather than letting it read on;
    // if it hung, timeout would end it with a status other than 4. The reasons are the system's
    // own error texts, so they depend on its wording.
    struct {
        const char* name;
        std::string command;
        std::string message;
    } const rows[] = {
        {"full device, finite input", "printf 'a\\nb\\n' | " + bin + " -funix -tdos > /dev/full",
         "\nError writing standard output: No space left on device\n"},
        {"full device, endless input", "yes | timeout 20 " + bin + " -funix -tdos > /dev/full",
         "\nError writing standard output: No space left on device\n"},
        {"standard output closed", "echo data | " + bin + " -funix -tdos >&-",
         "\nError writing standard output: Bad file descriptor\n"},
        {"standard input a directory", bin + " -funix -tdos < /", "\nError reading standard input: Is a directory\n"},
        {"standard input closed", bin + " -funix -tdos <&-", "\nError reading standard input: Bad file descriptor\n"},
    };
    for (const auto& row : rows) {
        ProcessResult r = runShell(row.command);
        EXPECT_EQ(r.status, 4) << row.name;
        EXPECT_EQ(r.err, kBanner + row.message) << row.name;
        EXPECT_EQ(r.out, "") << row.name;
    }
}

// The input is two NULs, which the translation drops, so input that is not empty still yields no
// output.
TEST(StreamFailures, EmptyOutputNeedsNoWritableOutput) {
    // Nothing to write means no write at all, so a closed output is no failure.
    ProcessResult r = runShell("printf '\\0\\0' | '" + lnmapPath() + "' -fdos -tunix >&-");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
}

}  // namespace
}  // namespace lnmap::testing
