// lnmap-files and text as files hold it: UTF-8 and its byte order mark, the
// final line end, where --check's findings are (--format), and the rules of
// .editorconfig and .gitattributes that give them, each against a model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utf8.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernels/bulk.h"
#include "files/editorconfig/editorconfig.h"
#include "files/encoding/text_encoding.h"
#include "files/facts/inspect.h"
#include "files/facts/line_finder.h"
#include "files/jobs/helpers.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/blank_trimmer.h"
#include "files/text/cr_before_pair.h"
#include "files/vocabulary/settings.h"
#include "files/windows/wide_names.h"
#include "harness/differential.h"
#include "harness/model_line_ends.h"
#include "tests/files_fixture.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LNMAP_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LNMAP_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef LNMAP_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace lnmap::testing {
namespace {

using files::Edge;
using namespace std::string_literals;

const std::string kMark = "\xEF\xBB\xBF";

// The check of spans gives the library's answer for the whole, however the
// input is cut: sequences of every length cut at every place, and the ways
// a sequence is invalid (overlong, a surrogate, past U+10FFFF, a lead or a
// continuation byte alone, a sequence cut by the end).
TEST(TextEncoding, Utf8CheckOfSpansAsTheLibraryOfTheWhole) {
    const std::string samples[] = {
        "",
        "plain",
        "\xC3\xA9t\xC3\xA9",
        "\xE2\x82\xAC and \xF0\x9F\x98\x80",
        kMark + "x",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "a\x80z",
        "\xC3",
        "ab\xE2\x82",
        "\xF0\x9F\x98",
        "\xC3\x41",
        "\xE2\x82\x41\x42",
        "\xFF\xFE",
        "x\xF0\x9F\x98\x80\xC3",
    };
    for (const std::string& s : samples) {
        const bool whole = utf8::is_valid(s.begin(), s.end());
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        for (std::size_t a = 0; a <= s.size(); ++a) {
            for (std::size_t b = a; b <= s.size(); ++b) {
                files::Utf8Check check;
                check.add(p, a);
                check.add(p + a, b - a);
                check.add(p + b, s.size() - b);
                EXPECT_EQ(check.valid(), whole)
                    << "cut at " << a << " and " << b << " of " << ::testing::PrintToString(s);
            }
        }
        // A byte at a time.
        files::Utf8Check check;
        for (std::size_t i = 0; i < s.size(); ++i) check.add(p + i, 1);
        EXPECT_EQ(check.valid(), whole) << ::testing::PrintToString(s);
    }
}

// A long span checked in parts gives the library's answer for the whole:
// random text of sequences of every length, whole or with a fault (a
// continuation byte alone, a sequence cut, a lead doubled, an overlong
// form) put near the bounds of its parts, in parts of many sizes.
TEST(TextEncoding, Utf8CheckInPartsAsTheLibraryOfTheWhole) {
    std::mt19937 random(7);
    const std::string pieces[] = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE6\x9D\xB1"};
    const std::string faults[] = {"\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\xFF"};
    for (const std::size_t part :
         {std::size_t{1}, std::size_t{3}, std::size_t{16}, std::size_t{61}, files::Utf8Check::kPartBytes}) {
        for (int round = 0; round < 40; ++round) {
            std::string text;
            while (text.size() < 3 * part + 200) text += pieces[random() % std::size(pieces)];
            if (round % 2 == 1) {
                // Near a bound: where the parts would begin but for
                // continuation bytes, a few bytes either side.
                const std::size_t bound = part * (1 + random() % 3);
                const std::size_t at = std::min(text.size(), bound + random() % 9 - std::min<std::size_t>(bound, 4));
                text.insert(at, faults[random() % std::size(faults)]);
            }
            const bool whole = utf8::is_valid(text.begin(), text.end());
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            // All at once, and in two spans cut anywhere.
            files::Utf8Check check(part);
            check.add(p, text.size());
            EXPECT_EQ(check.valid(), whole) << "parts of " << part << ": " << ::testing::PrintToString(text);
            const std::size_t cut = random() % (text.size() + 1);
            files::Utf8Check halves(part);
            halves.add(p, cut);
            halves.add(p + cut, text.size() - cut);
            EXPECT_EQ(halves.valid(), whole) << "parts of " << part << ", cut at " << cut;
        }
    }
}

// Positional reads as the system gives them, counted; or failing, or
// giving half of what is asked.
std::atomic<unsigned> readsAt{0};
enum class ReadAt { asAsked, failing, halves };
std::atomic<ReadAt> readAtKind{ReadAt::asAsked};
ssize_t countedReadAt(int fd, void* into, std::size_t size, off_t at) {
    ++readsAt;
    if (readAtKind == ReadAt::failing) return errno = EIO, -1;
    if (readAtKind == ReadAt::halves) size = (size + 1) / 2;
    return files::realSystem().pread(fd, into, size, at);
}

// A span whose bytes are in a file too is checked there by the helpers,
// read again by position, with the same answer as from memory; where the
// file fails to give them, from the caller's copy.
TEST(TextEncoding, Utf8CheckReadsAFilesPartsAgainByPosition) {
    if (files::Helpers::shared().count() == 0) GTEST_SKIP() << "one processor: no helpers";
    std::mt19937 random(11);
    const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    constexpr std::size_t kPart = 4096;
    TempDir dir;
    files::System counted = files::realSystem();
    counted.pread = countedReadAt;
    const files::UsingSystem using_(counted);
    for (int round = 0; round < 12; ++round) {
        std::string text;
        while (text.size() < 9 * kPart) text += pieces[random() % std::size(pieces)];
        if (round % 2 == 1) text.insert(kPart * (1 + random() % 7) + random() % 5, "\x80");
        const bool whole = utf8::is_valid(text.begin(), text.end());
        // The span is at an offset of the file, past bytes that are not UTF-8.
        const std::string file = dir / "span";
        writeFile(file, "\xFF\xFF\xFF" + text);
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const ReadAt kind : {ReadAt::asAsked, ReadAt::failing, ReadAt::halves}) {
            readAtKind = kind;
            readsAt = 0;
            files::Utf8Check check(kPart);
            check.begin(reinterpret_cast<const unsigned char*>(text.data()), text.size(), {fd, 3});
            check.end();
            EXPECT_EQ(check.valid(), whole) << "round " << round << ", reads " << static_cast<int>(kind);
            // Where the system allows it, the parts are read again.
            if (files::readAtBesideRead()) {
                EXPECT_GE(readsAt.load(), 8U);
            }
        }
        readAtKind = ReadAt::asAsked;
        close(fd);
    }
}

// A file of many heads, read again by position for its UTF-8, is judged as
// the library judges the whole: a fault anywhere in it (at the bounds of
// heads too) is found, and text that is whole is valid.
TEST(TextEncoding, FileOfManyHeadsJudgedAsTheLibraryJudgesIt) {
    constexpr std::size_t kHead = 1 << 18;
    std::string text;
    while (text.size() < 5 * kHead) text += "ab\xE2\x82\xAC\xC3\xA9 ";
    TempDir dir;
    const std::string file = dir / "heads";
    struct Read final : files::BytesRead {
        void read(std::uint64_t) override {}
    } read;
    const std::size_t faults[] = {std::string::npos, 7, kHead - 1, kHead, 2 * kHead + 1, 3 * kHead + 777,
                                  text.size() - 2};
    for (const std::size_t at : faults) {
        std::string held = text;
        if (at != std::string::npos) held[at] = '\x80';
        writeFile(file, held);
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        files::FileStatus st{};
        ASSERT_EQ(fstat(fd, &st), 0);
        files::JobBuffers buffers{.head = files::Bytes(kHead), .block = {}, .blanks = {}, .nextHead = {}, .kept = {}};
        const files::Looking looking{.readAll = true, .checkUtf8 = true, .readAgainAt = true};
        const files::Inspection seen = files::inspect(fd, st, looking, buffers, read);
        close(fd);
        EXPECT_EQ(seen.validUtf8, utf8::is_valid(held.begin(), held.end())) << "fault at " << at;
        EXPECT_EQ(seen.counts.bytes, held.size());
    }
}

// A head whose UTF-8 is still being checked is not read into: with every
// helper held busy, a head's parts wait and its job checks them itself
// once the next head is read, and still finds the fault in the first head
// where the next holds valid text at the same place.
TEST(TextEncoding, Utf8CheckOfAHeadOutlivesTheNextRead) {
    files::Helpers& helpers = files::Helpers::shared();
    if (helpers.count() == 0) GTEST_SKIP() << "one processor: no helpers";
    std::atomic<unsigned> busy{0};
    std::atomic<bool> release{false};
    files::Helpers::Work hold(helpers.count(), [&](std::size_t) {
        ++busy;
        while (!release) std::this_thread::yield();
    });
    helpers.start(hold);
    while (busy < helpers.count()) std::this_thread::yield();
    // Every head alike, but for a continuation byte alone in the first.
    std::string text;
    while (text.size() < 3U << 18)
        text +=
            "a\xC3\xA9"
            "b";
    text[1001] = 'a';
    struct Read final : files::BytesRead {
        void read(std::uint64_t) override {}
    } read;
    // Heads of four parts each.
    files::JobBuffers buffers{.head = files::Bytes(1 << 18), .block = {}, .blanks = {}, .nextHead = {}, .kept = {}};
    const files::Looking looking{.checkUtf8 = true};
    const files::Inspection seen = files::inspectPieces(
        [&text](const files::TakePiece& take) {
            take(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            return true;
        },
        looking, buffers, read);
    release = true;
    helpers.wait(hold);
    EXPECT_FALSE(seen.validUtf8);
}

// The finder gives the model's line for random text cut into random spans,
// the spans larger and smaller than its pieces, for every set of kinds.
// Windows names: UTF-16 as UTF-8 the way the library converts, and any
// sequence of units, lone surrogates too, back as it was.
TEST(WideNames, AsTheLibraryAndEveryUnitSequenceBack) {
    for (const std::string& name :
         {"plain.txt"s, "caf\u00e9 \u65e5\u672c \u2603"s, "\U0001F600 \U0010FFFF \u07FF \u0800"s, ""s}) {
        std::u16string wide;
        utf8::utf8to16(name.begin(), name.end(), std::back_inserter(wide));
        EXPECT_EQ(files::narrowName(wide), name);
        EXPECT_EQ(files::widenName(name), wide) << name;
    }
    const std::u16string lone[] = {u"a\xD800",
                                   u"\xDC00"
                                   u"b",
                                   u"\xDC00\xD800", u"\xD83D\xD83D\xDE00", u"\xDFFF"};
    for (const std::u16string& units : lone) {
        const std::string narrow = files::narrowName(units);
        EXPECT_FALSE(utf8::is_valid(narrow.begin(), narrow.end()));  // not UTF-8, which has no surrogates
        EXPECT_EQ(files::widenName(narrow), units);
    }
    std::mt19937 random(37);
    for (int round = 0; round < 5000; ++round) {
        std::u16string units(random() % 12, u'\0');
        for (char16_t& unit : units) {
            // Surrogates half the time, both halves and the edges of each.
            const char16_t picks[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF};
            unit = random() % 2 == 0 ? picks[random() % std::size(picks)] : static_cast<char16_t>(random());
        }
        ASSERT_EQ(files::widenName(files::narrowName(units)), units) << round;
    }
}

// Arguments for a Windows command line, as Microsoft's rules for the C
// runtime's parsing read them back.
TEST(WideNames, CommandLineArgumentsReadBackAsGiven) {
    const struct {
        std::u16string arg, written;
    } cases[] = {
        {u"check-attr", u"check-attr"},
        {u"", u"\"\""},
        {u"C:/my repo", u"\"C:/my repo\""},
        {u"a\\\\b", u"a\\\\b"},                            // no quote near: as it is
        {u"a\"b", u"\"a\\\"b\""},                          // a quote escaped
        {u"a\\\"b", u"\"a\\\\\\\"b\""},                    // its backslash doubled, then escaped
        {u"dir with space\\", u"\"dir with space\\\\\""},  // doubled before the closing quote
        {u"tab\there", u"\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::commandLineArgument(c.arg), c.written) << files::narrowName(c.arg);
    }
}

TEST(LineFinder, FirstLineOfTheKindsAsTheModel) {
    std::mt19937 random(7);
    const char alphabet[] = {'a', '\r', '\n', 'b'};
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = round < 200 ? random() % 64 : 3000 + random() % 12000;
        std::string text(size, 'a');
        // Mostly text, so that the first line end of a kind comes late.
        for (char& c : text) c = random() % 16 == 0 ? alphabet[random() % 4] : 'x';
        for (unsigned kinds = 1; kinds <= kAnyLineEnd; ++kinds) {
            const ModelLine want = modelFirstLine(text, kinds);
            LineEndCounter counter;
            files::LineFinder finder(kinds);
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            for (std::size_t at = 0; at < size;) {
                const std::size_t n = std::min<std::size_t>(size - at, 1 + random() % (round % 2 == 0 ? 9000 : 7));
                const LineEndCounter before = counter;
                counter.add(p + at, n);
                finder.look(before, counter, p + at, n);
                at += n;
            }
            finder.ended(counter);
            ASSERT_EQ(finder.line(), want.line) << "kinds " << kinds << " round " << round;
            ASSERT_EQ(finder.kind(), want.kind) << "kinds " << kinds << " round " << round;
        }
    }
}

// Trailing blanks a line at a time: the spaces and tabs right before each
// CR or LF, and at the very end, taken out; and the lines that have them,
// the first of them by its line (a CR LF pair is one line end). Keeping
// breaks, a run that ends in two spaces after text, before a line with more
// than blanks, becomes two spaces (and counts only where it was not so).
struct BlankModel {
    std::vector<unsigned> trimmed;
    std::uint64_t lines = 0;
    std::uint64_t first = 0;
};
BlankModel modelBlanks(const std::vector<unsigned>& units, bool keepBreaks = false) {
    auto blank = [](unsigned u) { return u == ' ' || u == '\t'; };
    struct Line {
        std::vector<unsigned> text, end;
    };
    std::vector<Line> lines(1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned u = units[i];
        if (u == CR || u == LF) {
            lines.back().end.push_back(u);
            if (u == CR && i + 1 < units.size() && units[i + 1] == LF) lines.back().end.push_back(units[++i]);
            lines.emplace_back();
        } else {
            lines.back().text.push_back(u);
        }
    }
    BlankModel m;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::vector<unsigned> text = lines[n].text;
        std::size_t run = text.size();
        while (run > 0 && blank(text[run - 1])) --run;
        if (run != text.size()) {
            const std::vector<unsigned> blanks(text.begin() + static_cast<std::ptrdiff_t>(run), text.end());
            const bool nextHasText =
                n + 1 < lines.size() &&
                std::any_of(lines[n + 1].text.begin(), lines[n + 1].text.end(), [&](unsigned u) { return !blank(u); });
            const bool isBreak = keepBreaks && run > 0 && !lines[n].end.empty() && nextHasText && blanks.size() >= 2 &&
                                 blanks.back() == ' ' && blanks[blanks.size() - 2] == ' ';
            text.resize(run);
            if (isBreak) text.insert(text.end(), {' ', ' '});
            if (!(isBreak && blanks.size() == 2 && blanks[0] == ' ') && m.lines++ == 0) m.first = n + 1;
        }
        m.trimmed.insert(m.trimmed.end(), text.begin(), text.end());
        m.trimmed.insert(m.trimmed.end(), lines[n].end.begin(), lines[n].end.end());
    }
    return m;
}

std::string encoded(const std::vector<unsigned>& units, int width, ByteOrder order) {
    std::string out;
    for (unsigned u : units) {
        if (width == 1) {
            out += static_cast<char>(u);
        } else {
            const char low = static_cast<char>(u & 0xFF);
            const char high = static_cast<char>(u >> 8);
            out += order == ByteOrder::little ? std::string{low, high} : std::string{high, low};
        }
    }
    return out;
}

struct StringOutput final : files::TrimmedOutput {
    std::string text;
    int write(const unsigned char* from, std::size_t size) override {
        text.append(reinterpret_cast<const char*>(from), size);
        return 0;
    }
};

// What the trimmer writes and the counter counts of a text fed in spans
// whose lengths nextSpan gives.
struct Trimmed {
    std::string text;
    std::uint64_t written = 0;
    std::uint64_t lines = 0;
    std::uint64_t first = 0;
};
Trimmed trimInSpans(const std::string& text, int width, ByteOrder order, bool keepBreaks,
                    const std::function<std::size_t()>& nextSpan) {
    std::vector<unsigned char> hold(1 << 16);
    files::BlankTrimmer trimmer(hold, width == 2, order, keepBreaks);
    files::BlankCounter counter(width == 2, order, keepBreaks);
    StringOutput out;
    LineEndCounter bytes;
    Utf16LineEndCounter inUnits(order);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min(text.size() - at, nextSpan());
        const auto* span = reinterpret_cast<const unsigned char*>(text.data() + at);
        EXPECT_EQ(trimmer.feed(span, n, out), 0);
        const LineEndCounter bytesBefore = bytes;
        const Utf16LineEndCounter unitsBefore = inUnits;
        counter.add(span, n, [&](std::size_t offset) {
            if (width == 1) {
                LineEndCounter upTo = bytesBefore;
                upTo.add(span, offset);
                return files::lineEndsOf(upTo.counts()) + 1;
            }
            Utf16LineEndCounter upTo = unitsBefore;
            upTo.add(span, offset);
            return files::lineEndsOf(upTo.counts()) + 1;
        });
        bytes.add(span, n);
        inUnits.add(span, n);
        at += n;
    }
    EXPECT_EQ(trimmer.finish(out), 0);
    counter.ended(files::lineEndsOf(width == 1 ? bytes.counts() : inUnits.counts()) + 1);
    return {out.text, trimmer.written(), counter.lines(), counter.firstLine()};
}

// Random texts of blanks, line ends and others (in UTF-16 also units whose
// bytes are blanks or line ends), cut into random spans, in bytes and in
// either byte order, through the trimmer and the counter at every level,
// with Markdown's breaks kept and not.
TEST(BlankTrimmer, SpansAsTheModelAtEveryLevel) {
    std::mt19937 random(21);
    const unsigned alphabet[] = {' ', '\t', CR, LF, 'a', 0x2020, 0x0D20, 0x200A, 0x0909};
    for (KernelLevel level : kLevels) {
        if (!levelOffered(level)) continue;
        LevelCap cap(level);
        for (int round = 0; round < 600; ++round) {
            const int width = round % 3 == 0 ? 1 : 2;
            const ByteOrder order = round % 3 == 2 ? ByteOrder::big : ByteOrder::little;
            std::vector<unsigned> units(random() % 400);
            const auto others = static_cast<unsigned>(width == 1 ? 5 : 9);
            const auto plain = static_cast<unsigned>(random() % 30);  // runs of 'x' between
            for (unsigned& u : units) u = random() % (plain + 1) == 0 ? alphabet[random() % others] : 'x';
            const bool keepBreaks = round % 2 == 1;
            const BlankModel want = modelBlanks(units, keepBreaks);
            // Short spans cut every run; long ones let the finders take
            // whole blocks.
            const std::size_t longest = round % 4 == 3 ? 4 : round % 4 == 1 ? 600 : 70;
            const Trimmed got = trimInSpans(encoded(units, width, order), width, order, keepBreaks,
                                            [&] { return 1 + static_cast<std::size_t>(random() % longest); });
            const std::string where = std::string(levelName(level)) + " round " + std::to_string(round);
            EXPECT_TRUE(got.text == encoded(want.trimmed, width, order)) << where;
            if (!keepBreaks) {
                EXPECT_EQ(got.written, got.text.size()) << where;
            }
            EXPECT_EQ(got.lines, want.lines) << where;
            EXPECT_EQ(got.first, want.first) << where;
        }
    }
}

// Markdown's hard breaks, each case in spans of every length up to 5 and
// whole, in bytes and UTF-16 of either order: what is written and counted.
TEST(BlankTrimmer, MarkdownBreaksKeptAsTwoSpaces) {
    const struct {
        std::string text, kept;
        std::uint64_t lines, first;
    } cases[] = {
        {"a  \nb", "a  \nb", 0, 0},       // already as it stays
        {"a   \n  b", "a  \n  b", 1, 1},  // three become two
        {"a \t  \r\nb  \r\nc", "a  \r\nb  \r\nc", 1, 1},
        {"a  \tb\nc  \t\nd", "a  \tb\nc\nd", 1, 2},  // ends in a tab: no break
        {"a  \n", "a\n", 1, 1},                      // no line after it
        {"a  ", "a", 1, 1},                          // at the very end
        {"x\na  \n\nb", "x\na\n\nb", 1, 2},          // a blank line after it
        {"a  \n \t \nb", "a\n\nb", 2, 1},
        {"  \nb", "\nb", 1, 1},                // no text before it
        {"a  \r\t\nb", "a\r\nb", 2, 1},        // a lone CR, then a blank line
        {"a  \rb  \rc", "a  \rb  \rc", 0, 0},  // CR line ends
        {"a    \r\n", "a\r\n", 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<unsigned> units(c.text.begin(), c.text.end());
        std::vector<unsigned> kept(c.kept.begin(), c.kept.end());
        const BlankModel model = modelBlanks(units, true);
        EXPECT_EQ(model.trimmed, kept) << c.text;  // the model agrees with the table
        for (const auto& [width, order] :
             {std::pair{1, ByteOrder::little}, {2, ByteOrder::little}, {2, ByteOrder::big}}) {
            for (std::size_t span : {1U, 2U, 3U, 4U, 5U, 1U << 20U}) {
                const Trimmed got =
                    trimInSpans(encoded(units, width, order), width, order, true, [span] { return span; });
                const std::string where = c.text + " width " + std::to_string(width) + " span " + std::to_string(span);
                EXPECT_EQ(got.text, encoded(kept, width, order)) << where;
                EXPECT_EQ(got.lines, c.lines) << where;
                EXPECT_EQ(got.first, c.first) << where;
            }
        }
    }
}

// A CR right before CR LF taken out, and counted with the line of the
// first, over random text of CRs, LFs and others in random spans (the
// dropper's spans never cutting a pair, as the converter's output does not).
TEST(CrBeforePair, DroppedAndCountedAsTheModel) {
    std::mt19937 random(31);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 60, 'a');
        for (char& c : text) c = "\r\na"[random() % 3];
        std::string want;
        std::uint64_t found = 0, first = 0, lineEnds = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool drop = i + 2 < text.size() && text[i] == '\r' && text[i + 1] == '\r' && text[i + 2] == '\n';
            if (drop && found++ == 0) first = lineEnds + 1;
            if (!drop) want += text[i];
            if (text[i] == '\n' ? i == 0 || text[i - 1] != '\r' : text[i] == '\r') ++lineEnds;
        }
        StringOutput out;
        files::CrBeforePairDropper dropper(out);
        files::CrBeforePairCounter counter;
        LineEndCounter before;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t n = std::min(text.size() - at, 1 + static_cast<std::size_t>(random() % 9));
            if (at + n < text.size() && text[at + n - 1] == '\r' && text[at + n] == '\n') ++n;  // a pair whole
            const auto* span = reinterpret_cast<const unsigned char*>(text.data() + at);
            ASSERT_EQ(dropper.write(span, n), 0);
            const LineEndCounter upToSpan = before;
            counter.add(span, n, [&upToSpan, span](std::size_t offset) {
                LineEndCounter upTo = upToSpan;
                upTo.add(span, offset);
                return files::lineEndsOf(upTo.counts()) + 1;
            });
            before.add(span, n);
            at += n;
        }
        ASSERT_EQ(dropper.finish(), 0);
        EXPECT_TRUE(out.text == want) << ::testing::PrintToString(text);
        EXPECT_EQ(counter.found(), found) << ::testing::PrintToString(text);
        EXPECT_EQ(counter.firstLine(), first) << ::testing::PrintToString(text);
    }
}

// The edges as they should be: the model's conversion of the text after
// any mark, then the mark and the final line end as asked.
struct EdgeCase {
    const char* name;
    std::string content;
    std::vector<std::string> args;
    Edge bom;
    Edge final;
    bool utf8;  // the content is valid UTF-8
};

std::string modelEdges(const EdgeCase& c, unsigned from, LineEnd to) {
    const bool mark = c.content.rfind(kMark, 0) == 0;
    const std::string text = c.content.substr(mark ? kMark.size() : 0);
    // A mark is added only to UTF-8; the rest holds all the same.
    const bool noMark = c.bom == Edge::add && !mark && !text.empty() && !c.utf8;
    std::string out = modelConvert(text, from, to);
    if (c.final == Edge::add && !text.empty() && text.back() != '\r' && text.back() != '\n')
        out.append(reinterpret_cast<const char*>(to.bytes), static_cast<std::size_t>(to.length));
    if (c.final == Edge::remove && !text.empty()) {
        while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    }
    const bool markAfter = mark ? c.bom != Edge::remove : c.bom == Edge::add && !text.empty() && !noMark;
    return (markAfter ? kMark : "") + out;
}

const char* edgeWord(Edge e) { return e == Edge::add ? "add" : e == Edge::remove ? "remove" : "keep"; }

TEST(FilesEdges, MarksAndFinalLineEndsAsTheModelThenAgain) {
    // Larger than the head buffer (1 MiB), the start showing a change, so
    // that the file is converted as it is read on; and a sequence cut by
    // the head's end.
    std::string large = kMark;
    while (large.size() < (1 << 20) - 1) large += "line\r\n";
    large.resize((1 << 20) - 1);
    large += "\xC3\xA9 and more\r\nend";
    std::string largePlain = large.substr(kMark.size());
    const EdgeCase cases[] = {
        {"mark removed", kMark + "a\r\nb", {}, Edge::remove, Edge::keep, true},
        {"mark added", "a\r\nb", {}, Edge::add, Edge::keep, true},
        {"mark added before UTF-8", "\xC3\xA9t\xC3\xA9\n", {}, Edge::add, Edge::keep, true},
        {"mark kept", kMark + "a\n", {}, Edge::add, Edge::keep, true},
        {"not UTF-8: no mark", "caf\xE9\r\n", {}, Edge::add, Edge::add, false},
        {"cut at the end: no mark", "a\r\n\xC3", {}, Edge::add, Edge::keep, false},
        {"not UTF-8, mark removed", kMark + "caf\xE9", {}, Edge::remove, Edge::keep, false},
        {"empty stays empty", "", {}, Edge::add, Edge::add, true},
        {"a mark alone", kMark, {}, Edge::keep, Edge::add, true},
        {"a mark alone, removing", kMark, {}, Edge::keep, Edge::remove, true},
        {"final added", "a\r\nb", {}, Edge::keep, Edge::add, true},
        {"final there", "a\r\nb\n", {}, Edge::keep, Edge::add, true},
        {"a lone CR is a line end", "a\r", {"-fdos"}, Edge::keep, Edge::add, true},
        {"final removed", "a\nb\r\n\n\r", {}, Edge::keep, Edge::remove, true},
        {"only line ends", "\n\r\n\n", {}, Edge::keep, Edge::remove, true},
        {"none to remove", "a\nb", {}, Edge::keep, Edge::remove, true},
        {"all of it", kMark + "a\r\n", {}, Edge::remove, Edge::remove, true},
        {"large, mark removed", large, {}, Edge::remove, Edge::add, true},
        {"large, mark added", largePlain, {}, Edge::add, Edge::remove, true},
        {"large, final removed", largePlain + "\r\n\r\n", {}, Edge::keep, Edge::remove, true},
    };
    // Under --editorconfig rules that name no line end (and no -t), the
    // line ends are kept and a final one added is of the kind held most.
    const bool kept = files::editorconfigBuilt();
    for (const auto& [to, toName] :
         {std::pair{kLfLineEnd, "unix"}, {kCrLfLineEnd, "dos"}, {kCrLineEnd, "mac"}, {kLfLineEnd, ""}}) {
        if (*toName == '\0' && !kept) continue;
        for (const EdgeCase& c : cases) {
            TempDir dir;
            const std::string f = dir / "f";
            writeFile(f, c.content);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--bom="s + edgeWord(c.bom), "--final-line-end="s + edgeWord(c.final), f});
            unsigned from = c.args.empty() ? kAnyLineEnd : kCrLfPair;
            LineEnd target = to;
            if (*toName != '\0') {
                args.insert(args.begin(), "-t"s + toName);
            } else {
                writeFile(dir / ".editorconfig", "root = true\n");
                args.insert(args.begin(), "--editorconfig");
                from = 0;
                const LineEndCounts held = modelCount(c.content);
                if (held.pairs > held.loneLfs && held.pairs >= held.loneCrs) target = kCrLfLineEnd;
                if (held.loneCrs > held.loneLfs && held.loneCrs > held.pairs) target = kCrLineEnd;
            }
            const std::string want = modelEdges(c, from, target);
            const std::string where = std::string(c.name) + " to " + (*toName != '\0' ? toName : "kept");
            std::vector<std::string> check = args;
            check.insert(check.begin(), "--check");
            // A file that can't take its mark never passes --check.
            const bool noMark = c.bom == Edge::add && !c.utf8 && c.content.rfind(kMark, 0) != 0;
            EXPECT_EQ(runFiles(check).status, want == c.content && !noMark ? 0 : 1) << where;
            // Nor does a run that leaves it without: it is told, and fails.
            const ProcessResult run = runFiles(args);
            EXPECT_EQ(run.status, noMark ? 1 : 0) << where << run.err;
            EXPECT_TRUE(readFile(f) == want) << where;
            if (noMark && want != c.content) {
                EXPECT_EQ(run.err,
                          "lnmap-files: " + f + ": converted, but not valid UTF-8, so no byte order mark is added\n")
                    << where;
            }
            if (noMark && want == c.content) {
                EXPECT_EQ(run.err,
                          "lnmap-files: " + f + ": left alone: not valid UTF-8, so no byte order mark is added\n")
                    << where;
                args.insert(args.begin(), "-v");
                const ProcessResult told = runFiles(args);
                EXPECT_NE(told.out.find(", 1 not UTF-8; 0 failed"), std::string::npos) << where << told.out;
            }
            // A second run finds nothing to change.
            EXPECT_EQ(runFiles(check).status, noMark ? 1 : 0) << where;
            EXPECT_EQ(temporaryFilesBelow(dir.path()), "") << where;
        }
    }
}

// Trailing whitespace removed as the model takes it out, with every target,
// kept line ends, and the final line end added or removed: --check fails
// exactly where a file changes, and tells the first line and the count; a
// second run changes nothing. .editorconfig's trim_trailing_whitespace
// goes before --trailing-whitespace.
TEST(FilesTrailingWhitespace, AsTheModelWithEveryTargetAndFinalLineEnd) {
    const std::string cases[] = {
        "a  \r\nb\t\ncc \t \r x\n",
        "  \n\t\n \r\n",
        "no blanks\r\nat all\n",
        "end \t",
        "a\n\n  ",
        " lead\tkept\tinside \n",
        std::string(3000, ' ') + "\n" + std::string(1 << 20, 'x') + "  \r\n" + std::string(600000, '\t') + "y \n",
        // Many lines with blanks (the kept pieces gathered past a block),
        // then a long line that goes on by itself, then more.
        [] {
            std::string text;
            for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + " \t\r\n";
            text += std::string(40000, 'z') + "\n";
            for (int i = 0; i < 100; ++i) text += "w \n";
            return text;
        }(),
    };
    auto modelTrim = [](const std::string& in) {
        std::string out;
        for (char c : in) {
            if (c == '\r' || c == '\n') {
                while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            }
            out += c;
        }
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        return out;
    };
    for (const char* target : {"unix", "dos", "mac", ""}) {
        for (const char* final : {"keep", "add", "remove"}) {
            for (const std::string& content : cases) {
                TempDir dir;
                const std::string f = dir / "f.txt";
                writeFile(f, content);
                std::vector<std::string> args{"--trailing-whitespace=remove", "--final-line-end="s + final, f};
                LineEnd to = kLfLineEnd;
                unsigned from = kAnyLineEnd;
                if (*target != '\0') {
                    args.insert(args.begin(), "-t"s + target);
                    to = std::strcmp(target, "dos") == 0   ? kCrLfLineEnd
                         : std::strcmp(target, "mac") == 0 ? kCrLineEnd
                                                           : kLfLineEnd;
                } else {
                    from = 0;  // kept; a final line end added is the kind held most
                    const LineEndCounts held = modelCount(content);
                    if (held.pairs > held.loneLfs && held.pairs >= held.loneCrs) to = kCrLfLineEnd;
                    if (held.loneCrs > held.loneLfs && held.loneCrs > held.pairs) to = kCrLineEnd;
                }
                std::string want = modelTrim(modelConvert(content, from, to));
                if (std::strcmp(final, "add") == 0 && !want.empty() && want.back() != '\r' && want.back() != '\n')
                    want.append(reinterpret_cast<const char*>(to.bytes), static_cast<std::size_t>(to.length));
                if (std::strcmp(final, "remove") == 0) {
                    while (!want.empty() && (want.back() == '\r' || want.back() == '\n')) want.pop_back();
                }
                const std::string where = std::string(target) + "/" + final + ": " + content.substr(0, 20);
                std::vector<std::string> check = args;
                check.insert(check.begin(), "--check");
                EXPECT_EQ(runFiles(check).status, want == content ? 0 : 1) << where;
                const ProcessResult run = runFiles(args);
                EXPECT_EQ(run.status, 0) << where << run.err;
                EXPECT_TRUE(readFile(f) == want)
                    << where << ": " << ::testing::PrintToString(readFile(f).substr(0, 40));
                EXPECT_EQ(runFiles(check).status, 0) << where << ": a second run";
            }
        }
    }
    // UTF-16 in units, either order: a unit whose bytes are blanks is no blank.
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        TempDir dir;
        const std::string f = dir / "u.txt";
        writeFile(f, units16({0xFEFF, 'a', ' ', CR, LF, 'c', 0x2020, LF, 0x0920, '\t', ' '}, order));
        const std::vector<std::string> args{"-tdos", "--trailing-whitespace=remove", f};
        EXPECT_EQ(runFiles({"--check", "-tdos", "--trailing-whitespace=remove", f}).status, 1);
        EXPECT_EQ(runFiles(args).status, 0);
        EXPECT_TRUE(readFile(f) == units16({0xFEFF, 'a', CR, LF, 'c', 0x2020, CR, LF, 0x0920}, order));
        EXPECT_EQ(runFiles({"--check", "-tdos", "--trailing-whitespace=remove", f}).status, 0);
        // Long enough for the blocks, blanks on every line.
        std::vector<unsigned> text{0xFEFF};
        std::vector<unsigned> want{0xFEFF};
        for (unsigned i = 0; i < 20000; ++i) {
            const unsigned letter = 'a' + i % 26;
            text.insert(text.end(), {letter, 0x2020, letter, ' ', '\t', CR, LF});
            want.insert(want.end(), {letter, 0x2020, letter, CR, LF});
            if (i % 7 == 0) {
                text.insert(text.end(), {'\t', LF});
                want.insert(want.end(), {CR, LF});
            }
        }
        writeFile(f, encoded(text, 2, order));
        EXPECT_EQ(runFiles(args).status, 0);
        EXPECT_TRUE(readFile(f) == encoded(want, 2, order));
    }
    TempDir dir;
    writeFile(dir / "a.txt", "one\ntwo  \nthree\t\n");
    ProcessResult r = runFiles({"--check", "--format=gnu", "-tunix", "--trailing-whitespace=remove", dir / "a.txt"});
    // Each line, as --format lists every line a property judges by line.
    EXPECT_EQ(r.out, dir / "a.txt" + ":2: trailing whitespace where --trailing-whitespace=remove\n" + dir / "a.txt" +
                         ":3: trailing whitespace where --trailing-whitespace=remove\n");
    // Every line of a file larger than a read, lines across each read's end.
    {
        TempDir big;
        std::mt19937 random(7);
        std::string text;
        std::string expected;
        for (std::uint64_t line = 1; text.size() < (3U << 20); ++line) {
            text.append(random() % 3 == 0 ? random() % 200000 : random() % 80, 'x');
            if (random() % 5 == 0) {
                text += random() % 2 == 0 ? " " : "\t ";
                expected += big / "b.txt" + ":" + std::to_string(line) +
                            ": trailing whitespace where --trailing-whitespace=remove\n";
            }
            text += '\n';
        }
        writeFile(big / "b.txt", text);
        r = runFiles({"--check", "--format=gnu", "--trailing-whitespace=remove", big / "b.txt"});
        EXPECT_EQ(r.out, expected);
    }
    // The final line end judged by what the blanks leave: a line end.
    {
        TempDir other;
        writeFile(other / "e.txt", "x\n  ");
        r = runFiles(
            {"--check", "--format=gnu", "--trailing-whitespace=remove", "--final-line-end=add", other / "e.txt"});
        EXPECT_EQ(r.out, other / "e.txt" + ":2: trailing whitespace where --trailing-whitespace=remove\n");
    }
    if (!files::editorconfigBuilt()) return;
    writeFile(dir / ".editorconfig",
              "root = true\n[*]\ntrim_trailing_whitespace = true\n[*.md]\n"
              "trim_trailing_whitespace = false\n");
    writeFile(dir / "b.md", "hard  \nbreak\n");
    r = runFiles({"--check", "--format=github", "--editorconfig", "-r", dir.path()});
    EXPECT_EQ(r.status, 1);
    // GitHub's annotations, a few shown a step: one a property, with the count.
    EXPECT_EQ(r.out, "::error file=" + dir / "a.txt" +
                         ",line=2,title=lnmap-files::trailing whitespace where trim_trailing_whitespace = true "
                         "(.editorconfig) (2 lines)\n");
    r = runFiles({"--editorconfig", "--trailing-whitespace=remove", "-r", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(readFile(dir / "b.md"), "hard  \nbreak\n");
}

// --keep-markdown-breaks: in the files its patterns name, a hard break
// stays as two spaces wherever trailing blanks go (by the option or by
// .editorconfig), with every target; --check passes one already so and
// names the first line that is not; other files lose their blanks.
TEST(FilesTrailingWhitespace, MarkdownBreaksKeptInTheFilesNamed) {
    const std::string text = "hard  \nbreak   \n  indented\nend of paragraph  \n\nlast  ";
    const std::string kept = "hard  \nbreak  \n  indented\nend of paragraph\n\nlast";
    const std::string trimmed = "hard\nbreak\n  indented\nend of paragraph\n\nlast";
    for (const auto& [target, end] : {std::pair{"unix", "\n"}, {"dos", "\r\n"}, {"mac", "\r"}}) {
        TempDir dir;
        auto as = [end = std::string(end)](std::string t) {
            std::string out;
            for (char c : t) out += c == '\n' ? end : std::string(1, c);
            return out;
        };
        for (const char* name : {"a.md", "b.markdown", "c.txt", "d.mdx"}) writeFile(dir / name, text);
        const std::vector<std::string> args{"-t"s + target, "--trailing-whitespace=remove", "--keep-markdown-breaks",
                                            "-r", dir.path()};
        std::vector<std::string> check = args;
        check.insert(check.begin(), {"--check", "--format=gnu"});
        ProcessResult r = runFiles(check);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(dir / "a.md" + ":2: trailing whitespace"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(dir / "c.txt" + ":1: trailing whitespace"), std::string::npos) << r.out;
        r = runFiles(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir / "a.md"), as(kept)) << target;
        EXPECT_EQ(readFile(dir / "b.markdown"), as(kept)) << target;
        EXPECT_EQ(readFile(dir / "c.txt"), as(trimmed)) << target;
        EXPECT_EQ(readFile(dir / "d.mdx"), as(trimmed)) << target;
        EXPECT_EQ(runFiles(check).status, 0) << target << ": a second run";
    }
    // Patterns of one's own; and .editorconfig's trimming.
    TempDir dir;
    writeFile(dir / "notes.txt", text);
    writeFile(dir / "a.md", text);
    ProcessResult r =
        runFiles({"--trailing-whitespace=remove", "--keep-markdown-breaks=*.txt,x*", dir / "notes.txt", dir / "a.md"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "notes.txt"), kept);
    EXPECT_EQ(readFile(dir / "a.md"), trimmed);
    EXPECT_EQ(runFiles({"--trailing-whitespace=remove", "--keep-markdown-breaks=*.md,", dir / "a.md"}).status, 2);
    if (!files::editorconfigBuilt()) return;
    writeFile(dir / ".editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
    writeFile(dir / "a.md", text);
    r = runFiles({"--editorconfig", "--keep-markdown-breaks", dir / "a.md"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a.md"), kept);
}

// The operand -: standard input to standard output as a file would be
// converted, spans of any size (past the head buffer too), binary input
// passed on unchanged; --info and --check of it.
TEST(FilesStream, StandardInputAsAFile) {
    std::string large;
    while (large.size() < (3 << 20)) large += "a line\r\nand\rmore\n";
    const EdgeCase cases[] = {
        {"plain", "a\r\nb\rc\n", {}, Edge::keep, Edge::keep, true},
        {"edges", kMark + "a\r\nb\n\r\n", {}, Edge::remove, Edge::remove, true},
        {"mark and final added", "a\r\nb", {}, Edge::add, Edge::add, true},
        {"pairs only", "a\r\nb\rc\n", {"-fdos"}, Edge::keep, Edge::add, true},
        {"empty", "", {}, Edge::add, Edge::add, true},
        {"large", large + "\n\r\n\r", {}, Edge::keep, Edge::remove, true},
        {"large, final added", large + "end", {}, Edge::add, Edge::add, true},
        {"not UTF-8", "caf\xE9\r\n", {}, Edge::add, Edge::keep, false},
    };
    for (const auto& [to, toName] : {std::pair{kLfLineEnd, "unix"}, {kCrLfLineEnd, "dos"}, {kCrLineEnd, "mac"}}) {
        for (const EdgeCase& c : cases) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(),
                        {"-t"s + toName, "--bom="s + edgeWord(c.bom), "--final-line-end="s + edgeWord(c.final), "-"});
            const unsigned from = c.args.empty() ? kAnyLineEnd : kCrLfPair;
            const ProcessResult r = runFiles(args, c.content);
            EXPECT_EQ(r.status, 0) << c.name << r.err;
            EXPECT_TRUE(r.out == modelEdges(c, from, to)) << c.name << " to " << toName;
            if (!c.utf8) {
                const char* told = r.out == c.content ? "-: passed on unchanged: not valid UTF-8"
                                                      : "-: no byte order mark added: not valid UTF-8";
                EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
            }
        }
    }
    const std::string binary = "a\r\n\0b\r\n"s;
    ProcessResult r = runFiles({"-tunix", "-"}, binary);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == binary);
    EXPECT_EQ(r.err, "lnmap-files: -: passed on unchanged: holds a NUL byte (--convert-binary converts it)\n");
    r = runFiles({"-tunix", "--convert-binary", "-"}, binary);
    EXPECT_TRUE(r.out == "a\n\0b\n"s);
    r = runFiles({"-v", "-tunix", "-"}, "a\r\n");
    EXPECT_EQ(r.out, "a\n");  // -v tells on standard error
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "-: converted\n");
    r = runFiles({"--info", "-"}, kMark + "a\r\nb");
    EXPECT_EQ(r.out, "-: crlf, 1 CR LF, 0 LF, 0 CR, no line end at the end, UTF-8 with a byte order mark\n");
    r = runFiles({"--check", "--format=gnu", "-tunix", "-"}, "a\nb\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-:2: CR LF where the rule wants LF (1 CR LF, 1 LF)\n");
    EXPECT_EQ(runFiles({"--check", "-tunix", "-"}, "a\nb\n").status, 0);
    // -v says what would change of the stream as it says it of a file: its
    // edges too.
    TempDir dir;
    writeFile(dir / "f", "a\r\nb");
    for (const std::string& operand : {"-"s, dir / "f"}) {
        r = runFiles({"--check", "-v", "-tunix", "--final-line-end=add", operand}, "a\r\nb");
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                  operand + ": would change: 1 CR LF; no line end at the end where --final-line-end=add\n");
    }
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"-tunix", "-", "f"}, {"--editorconfig", "-tunix", "-"}}) {
        EXPECT_EQ(runFiles(wrong).status, 2);
    }
}

// --check's findings, a line each: the first line whose line end the rule
// rewrites (the model's), the mark and the final line end; as GitHub's
// workflow commands with names that need escaping; and -z's names.
TEST(FilesCheck, FindingsOnTheirLinesInEachFormat) {
    std::string late;  // the first CR LF past a piece, the CR the last byte of one
    for (std::size_t i = 0; i < 4095; ++i) late += i % 2 == 1 ? '\n' : 'x';
    late += "\r\nmore\r\n";
    std::string beyondHead;  // past the head buffer, ending in a lone CR
    while (beyondHead.size() < (1 << 20) + 100) beyondHead += "abc\n";
    const std::string lastCr = beyondHead + "z\r";
    struct Row {
        std::string content;
        std::vector<std::string> args;
        std::vector<std::string> findings;  // after "NAME:LINE: "; LINE from the model where 0
    } const rows[] = {
        {"a\nb\r\nc\n", {"-tunix"}, {"CR LF where the rule wants LF (1 CR LF, 2 LF)"}},
        {"a\r\nb\nc\r\n", {"-tdos"}, {"LF where the rule wants CR LF (1 LF, 2 CR LF)"}},
        {late, {"-tunix"}, {"CR LF where the rule wants LF (2 CR LF, 2047 LF)"}},
        {lastCr,
         {"-tunix", "-fmac"},
         {"CR where the rule wants LF (1 CR, " + std::to_string(files::lineEndsOf(modelCount(beyondHead))) + " LF)"}},
        {kMark + "a\n", {"-tunix", "--bom=remove"}, {"1: byte order mark where --bom=remove"}},
        {"a\r\nb",
         {"-tunix", "--final-line-end=add"},
         {"CR LF where the rule wants LF (1 CR LF)", "2: no line end at the end where --final-line-end=add"}},
        {"a\n\n",
         {"-tunix", "--final-line-end=remove", "--bom=add"},
         {"1: no byte order mark where --bom=add", "2: line end at the end where --final-line-end=remove"}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string name = "a, b: 100%\nc";
        writeFile(dir / name, row.content);
        const LineEnd to = row.args[0] == "-tunix" ? kLfLineEnd : row.args[0] == "-tdos" ? kCrLfLineEnd : kCrLineEnd;
        const unsigned from = row.args.size() > 1 && row.args[1] == "-fmac" ? kLoneCr : kAnyLineEnd;
        const ModelLine first = modelFirstLine(row.content, rewrittenKinds(from, to));
        std::string gnu, github;
        for (const std::string& finding : row.findings) {
            // A finding of the line ends takes its line from the model.
            const bool lineEnds = finding.find(" where the rule wants ") != std::string::npos;
            const std::string line = lineEnds ? std::to_string(first.line) : finding.substr(0, finding.find(':'));
            const std::string message = lineEnds ? finding : finding.substr(finding.find(": ") + 2);
            gnu += name + ":" + line + ": " + message + "\n";
            github += "::error file=a%2C b%3A 100%25%0Ac,line=" + line + ",title=lnmap-files::" + message + "\n";
        }
        // Run in the file's folder, so that it is named as it is.
        for (const auto& [format, want] : {std::pair{"--format=gnu", gnu}, {"--format=github", github}}) {
            std::string command = "cd '" + dir.path() + "' && '" + filesBinary() + "' --check " + format;
            for (const std::string& a : row.args) command += " '" + a + "'";
            const ProcessResult r = runShell(command + " '" + name + "'");
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.out, want);
        }
    }
    // -z: each name ends with a NUL, a newline in it kept as it is.
    TempDir dir;
    writeFile(dir / "new\nline", "a\r\n");
    writeFile(dir / "same", "a\n");
    const ProcessResult z = runShell("cd '" + dir.path() + "' && '" + filesBinary() + "' --check -z -tunix -r .");
    EXPECT_EQ(z.status, 1);
    EXPECT_EQ(z.out, "new\nline\0"s);
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--format=gnu", "-tunix", "x"},
                                                  {"--check", "--format=json", "-tunix", "x"},
                                                  {"-z", "-tunix", "x"},
                                                  {"--check", "-z", "--format=gnu", "-tunix", "x"},
                                                  {"--bom=strip", "-tunix", "x"},
                                                  {"--final-line-end=yes", "-tunix", "x"}}) {
        EXPECT_EQ(runFiles(wrong).status, 2) << wrong[0];
    }
}

// .editorconfig's charset and insert_final_newline before the command
// line's --bom and --final-line-end; and where .gitattributes and
// .editorconfig give a file different line ends, the one followed is told
// with the other (--check -v, --info, --json).
TEST(FilesEdges, EditorconfigBeforeTheCommandLineAndRulesThatDisagree) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    writeFile(dir / ".editorconfig",
              "root = true\n[*.a]\ncharset = utf-8-bom\ninsert_final_newline = true\n"
              "[*.b]\ncharset = utf-8\ninsert_final_newline = false\n[*.c]\ncharset = latin1\n");
    for (const char* name : {"x.a", "x.b", "x.c"}) writeFile(dir / name, kMark + "a\r\nb\n\n");
    writeFile(dir / "y.a", "a\r\nb");
    ProcessResult r = runFiles({"--check", "--format=gnu", "--editorconfig", "-tunix", "--bom=remove",
                                "--final-line-end=add", dir / "y.a", dir / "x.b", dir / "x.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sortedLines(r.out),
              sortedLines(dir / "y.a:1: CR LF where the rule wants LF (1 CR LF; lf by -t)\n" +
                          dir / "y.a:1: no byte order mark where charset = utf-8-bom (.editorconfig)\n" +
                          dir / "y.a:2: no line end at the end where insert_final_newline = true (.editorconfig)\n" +
                          dir / "x.b:1: CR LF where the rule wants LF (1 CR LF, 2 LF; lf by -t)\n" +
                          dir / "x.b:1: byte order mark where charset = utf-8 (.editorconfig)\n" +
                          dir / "x.b:3: line end at the end where insert_final_newline = false (.editorconfig)\n" +
                          dir / "x.c:1: CR LF where the rule wants LF (1 CR LF, 2 LF; lf by -t)\n" +
                          dir / "x.c:1: byte order mark where --bom=remove\n"));
    r = runFiles({"--editorconfig", "-tunix", "--bom=remove", "--final-line-end=add", "-r", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "x.a") == kMark + "a\nb\n\n");
    EXPECT_TRUE(readFile(dir / "y.a") == kMark + "a\nb\n");
    EXPECT_TRUE(readFile(dir / "x.b") == "a\nb");
    EXPECT_TRUE(readFile(dir / "x.c") == "a\nb\n\n");
    EXPECT_EQ(
        runFiles({"--check", "--editorconfig", "-tunix", "--bom=remove", "--final-line-end=add", "-r", dir.path()})
            .status,
        0);

    if (!haveGit()) return;
    TempDir repo;
    writeFile(repo / ".gitattributes", "*.t eol=crlf\n");
    writeFile(repo / ".editorconfig", "root = true\n[{g,e}.t]\nend_of_line = lf\n[s.t]\nend_of_line = crlf\n");
    for (const char* name : {"g.t", "s.t"}) writeFile(repo / name, "a\n");
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q")).status, 0);
    const std::string binary = "'" + filesBinary() + "' ";
    r = runShell(inGit(repo.path(), binary + "--json --gitattributes --editorconfig g.t s.t"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sortedLines(r.out),
              sortedLines("{\"file\":\"g.t\",\"kind\":\"lf\",\"crlf\":0,\"lf\":1,\"cr\":0,\"final_line_end\":true,"
                          "\"nul\":false,\"bytes\":2,\"encoding\":\"utf-8\",\"bom\":false,\"rule\":\"crlf by "
                          ".gitattributes (eol=crlf)\",\"conflict\":\"lf by .editorconfig\"}\n"
                          "{\"file\":\"s.t\",\"kind\":\"lf\",\"crlf\":0,\"lf\":1,\"cr\":0,\"final_line_end\":true,"
                          "\"nul\":false,\"bytes\":2,\"encoding\":\"utf-8\",\"bom\":false,\"rule\":\"crlf by "
                          ".gitattributes (eol=crlf)\"}\n"));
    r = runShell(inGit(repo.path(), binary + "--check --format=gnu --gitattributes --editorconfig g.t"));
    EXPECT_EQ(r.out,
              "g.t:1: LF where the rule wants CR LF (1 LF; crlf by .gitattributes (eol=crlf), against lf by "
              ".editorconfig)\n");
    // Converted as git says; told again with -v once it holds what git wants.
    r = runShell(inGit(repo.path(), binary + "--gitattributes --editorconfig g.t && " + binary +
                                        "-v --gitattributes --editorconfig g.t"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "g.t: unchanged: crlf by .gitattributes (eol=crlf), against lf by .editorconfig\n");
    EXPECT_TRUE(readFile(repo / "g.t") == "a\r\n");
}

// Rules that name no line end still hold their other properties: a tree of
// a repository whose .editorconfig names only charset and
// insert_final_newline (and one whose line ends come from .gitattributes
// alone) is checked and fixed, line ends kept where nothing names them,
// a final one added of the kind the file holds most; a file no rule names
// anything of is left alone without a word.
TEST(FilesEdges, PropertiesWhereNoRuleNamesALineEnd) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    writeFile(dir / ".editorconfig",
              "root = true\n[*]\ncharset = utf-8\ninsert_final_newline = true\n"
              "[*.bin]\ncharset = unset\ninsert_final_newline = unset\n");
    struct Row {
        const char* name;
        std::string content;
        std::string fixed;
        std::vector<std::string> findings;  // --format=gnu, after "NAME:"
    };
    const Row rows[] = {
        {"dos.txt",
         "a\r\nb\r\nc",
         "a\r\nb\r\nc\r\n",
         {"3: no line end at the end where insert_final_newline = true (.editorconfig)"}},
        {"mostly.txt",
         "a\r\nb\nc\r\nd",
         "a\r\nb\nc\r\nd\r\n",
         {"4: no line end at the end where insert_final_newline = true (.editorconfig)"}},
        {"mac.txt", "a\rb", "a\rb\r", {"2: no line end at the end where insert_final_newline = true (.editorconfig)"}},
        {"tie.txt",
         "a\rb\r\nc",
         "a\rb\r\nc\r\n",
         {"3: no line end at the end where insert_final_newline = true (.editorconfig)"}},
        {"none.txt", "x", "x\n", {"1: no line end at the end where insert_final_newline = true (.editorconfig)"}},
        {"mark.txt", kMark + "a\r\nb\n", "a\r\nb\n", {"1: byte order mark where charset = utf-8 (.editorconfig)"}},
        {"right.txt", "a\r\nb\r\n", "a\r\nb\r\n", {}},
        {"left.bin", "q\r\nz", "q\r\nz", {}},
    };
    std::string want;
    for (const Row& row : rows) {
        writeFile(dir / row.name, row.content);
        for (const std::string& finding : row.findings) want += dir / row.name + ":" + finding + "\n";
    }
    ProcessResult r = runFiles({"--check", "--format=gnu", "--editorconfig", "-r", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sortedLines(r.out), sortedLines(want));
    EXPECT_EQ(r.err, "");
    r = runFiles({"--editorconfig", "-r", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");  // the file of no rule is not told
    for (const Row& row : rows) EXPECT_TRUE(readFile(dir / row.name) == row.fixed) << row.name;
    r = runFiles({"--check", "-v", "--editorconfig", "-r", dir.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("left.bin: left alone: no rule names a property of it (-t gives its line end)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(", 1 without a rule;"), std::string::npos) << r.out;
    // --info names each property's rule.
    writeFile(dir / "none.txt", "x");
    r = runFiles({"--info", "--editorconfig", dir / "none.txt", dir / "left.bin"});
    EXPECT_EQ(sortedLines(r.out),
              sortedLines(dir / "none.txt" +
                          ": none, 0 CR LF, 0 LF, 0 CR, no line end at the end; line ends kept: no rule names one; "
                          "insert_final_newline = true (.editorconfig); charset = utf-8 (.editorconfig)\n" +
                          dir / "left.bin" + ": crlf, 1 CR LF, 0 LF, 0 CR, no line end at the end; no rule\n"));
    r = runFiles({"--json", "--editorconfig", dir / "none.txt"});
    EXPECT_NE(r.out.find(",\"rule\":\"line ends kept: no rule names one\",\"final_line_end_rule\":"
                         "\"insert_final_newline = true (.editorconfig)\",\"bom_rule\":\"charset = utf-8 "
                         "(.editorconfig)\"}"),
              std::string::npos)
        << r.out;

    // Line ends from .gitattributes where it names them, the final line end
    // from .editorconfig for every file.
    if (!haveGit()) return;
    TempDir repo;
    writeFile(repo / ".gitattributes", "*.c text eol=crlf\n");
    writeFile(repo / ".editorconfig", "root = true\n[*]\ninsert_final_newline = true\n");
    writeFile(repo / "a.c", "int a;\nint b;");
    writeFile(repo / "b.txt", "a\rb");
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q")).status, 0);
    const std::string binary = "'" + filesBinary() + "' ";
    r = runShell(inGit(repo.path(), binary + "--gitattributes --editorconfig a.c b.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(repo / "a.c") == "int a;\r\nint b;\r\n");
    EXPECT_TRUE(readFile(repo / "b.txt") == "a\rb\r");
}

// charset = utf-8 or utf-8-bom says what the text is: --check fails text
// that is not UTF-8 (Latin-1, UTF-16), which converting can't make so and
// leaves as it is while it fixes the other properties.
TEST(FilesEdges, TextNotUtf8WhereCharsetNamesIt) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    writeFile(dir / ".editorconfig",
              "root = true\n[*]\ncharset = utf-8\ninsert_final_newline = true\n[*.bom]\ncharset = utf-8-bom\n"
              "[*.l1]\ncharset = latin1\n");
    struct Row {
        const char* name;
        std::string content;
        std::string fixed;
        std::vector<std::string> findings;       // --format=gnu, after "NAME:"
        std::vector<std::string> findingsAfter;  // once converted
    };
    const std::string utf16 = std::string(
        "\xff\xfe"
        "a\0\n\0",
        6);
    const std::string notUtf8 = "1: not UTF-8 where charset = utf-8 (.editorconfig)";
    const Row rows[] = {
        {"latin1.txt", "caf\xe9\n", "caf\xe9\n", {notUtf8}, {notUtf8}},
        {"cut.txt",
         "ab\xc3",
         "ab\xc3\n",
         {notUtf8, "1: no line end at the end where insert_final_newline = true (.editorconfig)"},
         {notUtf8}},
        {"marked.txt",
         kMark + "caf\xe9",
         "caf\xe9\n",
         {"1: byte order mark where charset = utf-8 (.editorconfig)", notUtf8,
          "1: no line end at the end where insert_final_newline = true (.editorconfig)"},
         {notUtf8}},
        {"utf16.txt", utf16, utf16, {notUtf8}, {notUtf8}},
        {"latin1.bom",
         "caf\xe9\n",
         "caf\xe9\n",
         {"1: no byte order mark where charset = utf-8-bom (.editorconfig), and not valid UTF-8 to take one"},
         {"1: no byte order mark where charset = utf-8-bom (.editorconfig), and not valid UTF-8 to take one"}},
        {"marked.bom",
         kMark + "caf\xe9\n",
         kMark + "caf\xe9\n",
         {"1: not UTF-8 where charset = utf-8-bom (.editorconfig)"},
         {"1: not UTF-8 where charset = utf-8-bom (.editorconfig)"}},
        {"utf8.txt",
         "caf\xc3\xa9",
         "caf\xc3\xa9\n",
         {"1: no line end at the end where insert_final_newline = true (.editorconfig)"},
         {}},
        {"bytes.l1", "caf\xc3\xa9\n", "caf\xc3\xa9\n", {}, {}},
        {"empty.txt", "", "", {}, {}},
    };
    std::string want;
    std::string wantAfter;
    for (const Row& row : rows) {
        writeFile(dir / row.name, row.content);
        for (const std::string& finding : row.findings) want += dir / row.name + ":" + finding + "\n";
        for (const std::string& finding : row.findingsAfter) wantAfter += dir / row.name + ":" + finding + "\n";
    }
    const std::vector<std::string> check = {"--check", "--format=gnu", "--editorconfig", "-r", dir.path()};
    ProcessResult r = runFiles(check);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sortedLines(r.out), sortedLines(want));
    EXPECT_EQ(r.err, "");
    // Converting gives each its other properties, never transcodes, and
    // tells each it leaves not as its rules say, failing the run.
    r = runFiles({"--editorconfig", "-r", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string notTranscoded;
    for (const char* name : {"cut.txt", "latin1.txt", "marked.txt", "utf16.txt"})
        notTranscoded +=
            "lnmap-files: " + dir / name + ": not UTF-8 where charset = utf-8 (.editorconfig): not transcoded\n";
    EXPECT_EQ(
        sortedLines(r.err),
        sortedLines(notTranscoded + "lnmap-files: " + dir / "latin1.bom" +
                    ": left alone: not valid UTF-8, so no byte order mark is added\nlnmap-files: " +
                    dir / "marked.bom" + ": not UTF-8 where charset = utf-8-bom (.editorconfig): not transcoded\n"));
    for (const Row& row : rows) EXPECT_TRUE(readFile(dir / row.name) == row.fixed) << row.name;
    // Named, they are unchanged, and still told.
    r = runFiles({"--editorconfig", dir / "marked.bom", dir / "latin1.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sortedLines(r.err),
              sortedLines("lnmap-files: " + dir / "marked.bom" +
                          ": not UTF-8 where charset = utf-8-bom (.editorconfig): not transcoded\n"
                          "lnmap-files: " +
                          dir / "latin1.txt" + ": not UTF-8 where charset = utf-8 (.editorconfig): not transcoded\n"));
    // -v's summary counts them.
    r = runFiles({"-v", "--editorconfig", dir / "marked.bom", dir / "latin1.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("; 0 failed, 2 not as their rules say;"), std::string::npos) << r.out;
    r = runFiles(check);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sortedLines(r.out), sortedLines(wantAfter));
}

// The jobs ask the EditorConfig library at once: each answer as one asked
// alone gives, over globs that take the library's pattern matching
// (braces, ranges, **), from several .editorconfig files up the tree.
TEST(FilesEditorconfig, LookupsFromManyThreadsAsOneAtATime) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    ASSERT_EQ(runShell("mkdir -p '" + dir / "a/b/c" + "'").status, 0);
    writeFile(dir / ".editorconfig", "root = true\n[*.{x,y}]\nend_of_line = crlf\n[f{1..5}.z]\ncharset = utf-8-bom\n");
    writeFile(dir / "a/.editorconfig", "[**/b/*.x]\nend_of_line = cr\ninsert_final_newline = false\n");
    writeFile(dir / "a/b/c/.editorconfig", "[*]\nend_of_line = lf\ncharset = utf-8\n");
    std::vector<std::string> paths;
    for (const char* folder : {"", "a/", "a/b/", "a/b/c/"}) {
        for (const char* name : {"f1.x", "f2.y", "f3.z", "f9.z", "g.x", "h"}) paths.push_back(dir / folder + name);
    }
    auto said = [](const files::EditorconfigRule& r) {
        return std::to_string(r.failed) + std::to_string(r.hasEnd) + std::to_string(r.end.length) +
               std::to_string(r.end.bytes[0]) + std::to_string(static_cast<int>(r.bom)) +
               std::to_string(static_cast<int>(r.finalLineEnd));
    };
    std::vector<std::string> alone;
    for (const std::string& path : paths) alone.push_back(said(files::editorconfigRuleOf(path)));
    EXPECT_NE(alone[0], alone[paths.size() - 1]);  // the rules differ along the tree
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    const std::size_t k = (i + static_cast<std::size_t>(t) * 5) % paths.size();
                    if (said(files::editorconfigRuleOf(paths[k])) != alone[k]) ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A folder under a .editorconfig the library can't parse: each of its
// files fails with the library's words, and the library (which keeps what
// it had read when it fails, for good) is asked once for the folder, so the
// heap does not grow with the folder's files; a folder beside it keeps its
// rules.
TEST(FilesEditorconfig, UnparsableFileFailsItsFolderOnce) {
    if (!files::editorconfigBuilt()) GTEST_SKIP() << "built without the EditorConfig library";
    TempDir dir;
    ASSERT_EQ(runShell("mkdir -p '" + dir / "a" + "' '" + dir / "b" + "'").status, 0);
    writeFile(dir / ".editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
    writeFile(dir / "a/.editorconfig", "[*\n");
#ifdef LNMAP_TEST_LEAK_CHECK
    __lsan_disable();  // the library's own loss, once
#endif
    const files::EditorconfigRule first = files::editorconfigRuleOf(dir / "a/f0.txt");
    EXPECT_TRUE(first.failed);
    EXPECT_NE(first.error.find("/a/.editorconfig:1: can't be read as .editorconfig"), std::string::npos) << first.error;
#ifdef __GLIBC__
    const std::size_t before = mallinfo2().uordblks;
#endif
    // Its files, and those of the folders below it that have no
    // .editorconfig of their own.
    constexpr int kFolders = 5000;
    for (int i = 0; i < kFolders; ++i)
        std::filesystem::create_directories(dir.path() + "/a/s" + std::to_string(i) + "/t");
    int wrong = 0;
    for (int i = 1; i <= 2000; ++i) {
        const files::EditorconfigRule rule = files::editorconfigRuleOf(dir / ("a/f" + std::to_string(i) + ".txt"));
        if (!rule.failed || rule.error != first.error) ++wrong;
    }
    for (int i = 0; i < kFolders; ++i) {
        for (const char* below : {"/f.txt", "/t/f.txt"}) {
            const files::EditorconfigRule rule = files::editorconfigRuleOf(dir / ("a/s" + std::to_string(i) + below));
            if (!rule.failed || rule.error != first.error) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
#ifdef __GLIBC__
    // A lookup the library fails loses about 500 bytes: 6 MB for these;
    // the job's caches of folders are bounded.
    EXPECT_LT(mallinfo2().uordblks, before + 2500000);
#endif
    // A folder below with an .editorconfig of its own is asked of the
    // library, which fails it all the same, even where it says root = true.
    std::filesystem::create_directories(dir.path() + "/a/own/x");
    writeFile(dir / "a/own/.editorconfig", "root = true\n[*]\ninsert_final_newline = true\n");
    const files::EditorconfigRule own = files::editorconfigRuleOf(dir / "a/own/x/g.txt");
    EXPECT_TRUE(own.failed);
    EXPECT_EQ(own.error, first.error);
#ifdef LNMAP_TEST_LEAK_CHECK
    __lsan_enable();
#endif
    const files::EditorconfigRule beside = files::editorconfigRuleOf(dir / "b/g.txt");
    EXPECT_FALSE(beside.failed) << beside.error;
    EXPECT_TRUE(beside.trimBlanks.value_or(false));
}

// UTF-16 files as the unit-at-a-time model converts them, in both byte
// orders: the mark and the units whose bytes are 0D or 0A kept, the final
// line end in units; files that are not UTF-16 after all (a NUL unit, an
// odd length) left alone as binary; then a second run changes nothing.
TEST(FilesUtf16, BothOrdersAsTheModelThenAgain) {
    constexpr unsigned kMark16 = 0xFEFF;
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        std::string large = units16({kMark16}, order);
        while (large.size() < (3 << 20) / 2) large += units16({'l', 'i', 'n', 'e', CR, LF, 0x0D0A, LF}, order);
        struct Row {
            const char* name;
            std::string content;
            std::vector<std::string> args;
            Edge final;
            bool converted;  // as UTF-16 (else left alone)
        } const rows[] = {
            {"mixed",
             units16({kMark16, 'a', CR, LF, 'b', LF, 0x010D, 0x0D0A, 0x0A0D, CR}, order),
             {},
             Edge::keep,
             true},
            {"final added", units16({kMark16, 'a', LF, 'b'}, order), {}, Edge::add, true},
            {"final removed", units16({kMark16, 'a', LF, LF, CR, LF}, order), {}, Edge::remove, true},
            {"a mark alone", units16({kMark16}, order), {}, Edge::add, true},
            {"the mark stays", units16({kMark16, 'a', CR, LF}, order), {"--bom=remove"}, Edge::keep, true},
            {"named by --encoding",
             units16({'a', LF, 'b', CR}, order),
             {order == ByteOrder::little ? "--encoding=utf-16le" : "--encoding=UTF16BE"},
             Edge::keep,
             true},
            {"a NUL unit: binary", units16({kMark16, 'a', 0, LF}, order), {}, Edge::keep, false},
            {"a NUL unit converted", units16({kMark16, 'a', 0, LF}, order), {"--convert-binary"}, Edge::keep, true},
            {"odd length: binary", units16({kMark16, 'a', LF}, order) + "x", {}, Edge::keep, false},
            {"large", large, {}, Edge::add, true},
        };
        for (const auto& [to, toName] : {std::pair{kLfLineEnd, "unix"}, {kCrLfLineEnd, "dos"}, {kCrLineEnd, "mac"}}) {
            for (const Row& row : rows) {
                TempDir dir;
                const std::string f = dir / "f";
                writeFile(f, row.content);
                std::string want = row.content;
                if (row.converted) {
                    want = modelConvert16(row.content, kAnyLineEnd, to, order);
                    const LineEndCounts c = modelCount16(row.content, order);
                    const bool text = row.content.size() > 2;
                    if (row.final == Edge::add && text && c.endsWithoutLineEnd) {
                        want += to.length == 2 ? units16({CR, LF}, order) : units16({to.bytes[0]}, order);
                    }
                    while (row.final == Edge::remove && want.size() > 2 &&
                           (want.substr(want.size() - 2) == units16({CR}, order) ||
                            want.substr(want.size() - 2) == units16({LF}, order))) {
                        want.resize(want.size() - 2);
                    }
                }
                std::vector<std::string> args = row.args;
                args.insert(args.end(), {"-t"s + toName, "--final-line-end="s + edgeWord(row.final), f});
                const std::string where = std::string(row.name) + " to " + toName;
                const ProcessResult run = runFiles(args);
                EXPECT_EQ(run.status, 0) << where << run.err;
                EXPECT_TRUE(readFile(f) == want) << where;
                args.insert(args.begin(), "--check");
                EXPECT_EQ(runFiles(args).status, 0) << where << ": a second run would change it";
            }
        }
        // --info counts units and names the encoding.
        TempDir dir;
        writeFile(dir / "f", units16({kMark16, 'a', CR, LF, 0x0D0A, LF, 0x010D, CR}, order));
        const char* name = order == ByteOrder::little ? "UTF-16LE" : "UTF-16BE";
        EXPECT_EQ(runFiles({"--info", dir / "f"}).out,
                  dir / "f: mixed, 1 CR LF, 1 LF, 1 CR, " + name + " with a byte order mark\n");
        EXPECT_NE(runFiles({"--json", dir / "f"})
                      .out.find(",\"encoding\":\""s + (order == ByteOrder::little ? "utf-16le" : "utf-16be") +
                                "\",\"bom\":true}"),
                  std::string::npos);
        const ProcessResult gnu = runFiles({"--check", "--format=gnu", "-tunix", dir / "f"});
        EXPECT_EQ(gnu.out, dir / "f:1: CR LF where the rule wants LF (1 CR LF, 1 LF, 1 CR)\n");
    }
}

// The encoding named by .editorconfig's charset, and by git's
// working-tree-encoding: a file ends as git's own checkout writes it.
TEST(FilesUtf16, RulesNameTheEncodingAndGitsCheckoutAgrees) {
    if (files::editorconfigBuilt()) {
        TempDir dir;
        writeFile(dir / ".editorconfig", "root = true\n[*.txt]\ncharset = utf-16be\nend_of_line = crlf\n");
        writeFile(dir / "a.txt", units16({'a', LF, 0x0A0D, LF}, ByteOrder::big));
        const ProcessResult r = runFiles({"--editorconfig", dir / "a.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(dir / "a.txt") == units16({'a', CR, LF, 0x0A0D, CR, LF}, ByteOrder::big));
    }
    if (!haveGit()) return;
    TempDir repo;
    writeFile(repo / ".gitattributes",
              "*.rc text eol=crlf working-tree-encoding=UTF-16LE-BOM\n*.le text eol=lf working-tree-encoding=utf-16le\n"
              "*.u16 text eol=crlf working-tree-encoding=UTF-16\n*.be text eol=crlf working-tree-encoding=UTF16BE\n");
    writeFile(repo / "a.rc", units16({0xFEFF, 'o', 'n', 'e', LF, 't', 'w', 'o', LF}, ByteOrder::little));
    writeFile(repo / "b.le", units16({'o', CR, LF, 0x0D0A, CR, LF}, ByteOrder::little));
    writeFile(repo / "c.u16", units16({0xFEFF, 'x', LF, 0x010D, LF}, ByteOrder::little));
    writeFile(repo / "d.be", units16({'y', LF, 'z', LF}, ByteOrder::big));
    const std::string commit = "git -c user.name=t -c user.email=t@t.invalid commit -q -m t";
    ASSERT_EQ(runShell(inGit(repo.path(), "git init -q && git add -A 2>/dev/null && " + commit)).status, 0);
    // What git's own checkout writes of each.
    ASSERT_EQ(runShell(inGit(repo.path(), "git ls-files -z | xargs -0 rm -f && git checkout -- .")).status, 0);
    const struct {
        const char* name;
        unsigned sources;
        LineEnd other;  // line ends git does not give it
    } files[] = {{"a.rc", kAnyLineEnd, kLfLineEnd},
                 {"b.le", kAnyLineEnd, kCrLfLineEnd},
                 {"c.u16", kAnyLineEnd, kLfLineEnd},
                 {"d.be", kAnyLineEnd, kLfLineEnd}};
    std::vector<std::string> checkedOut;
    for (const auto& f : files) {
        checkedOut.push_back(readFile(repo / f.name));
        // Written with other line ends, in the order git wrote it.
        const std::string& git = checkedOut.back();
        const ByteOrder order =
            git.rfind("\xFE\xFF", 0) == 0 || std::string(f.name) == "d.be" ? ByteOrder::big : ByteOrder::little;
        writeFile(repo / f.name, modelConvert16(git, f.sources, f.other, order));
        EXPECT_FALSE(readFile(repo / f.name) == git) << f.name;
    }
    const ProcessResult r = runShell(inGit(repo.path(), "'" + filesBinary() + "' --gitattributes -r ."));
    EXPECT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        EXPECT_TRUE(readFile(repo / files[i].name) == checkedOut[i]) << files[i].name << " differs from git's checkout";
    }
    EXPECT_EQ(runShell(inGit(repo.path(), "'" + filesBinary() + "' --check --gitattributes -r .")).status, 0);
}

// --info and --json name each file's encoding and whether it has a mark,
// UTF-8 checked across the head buffer's end; in a file of several heads,
// each checked in parts while the next is read, a sequence cut at every
// head's end, a fault in the first head and in the last.
TEST(FilesInfo, EncodingsAndMarks) {
    std::string cutAtHead(1 << 20, 'a');
    cutAtHead.replace(cutAtHead.size() - 1, 1, "\xE2");
    cutAtHead += "\x82\xAC\n";
    std::string heads = "a";
    while (heads.size() < (3U << 20) + 1000) heads += "\xC3\xA9";
    heads += "\n";
    std::string faultFirst = heads;
    faultFirst[1 << 19] = 'a';  // a lead byte then a letter
    std::string faultLast = heads;
    faultLast[(5U << 20) / 2] = '\xFF';
    const struct Row {
        std::string content;
        const char* encoding;
        bool bom;
        const char* words;  // what the text line adds
    } rows[] = {
        {"plain\n", "utf-8", false, ""},
        {kMark + "x\n", "utf-8", true, ", UTF-8 with a byte order mark"},
        {"caf\xE9\n", "other", false, ", not UTF-8"},
        {kMark + "caf\xE9\n", "other", true, ", not UTF-8"},
        {cutAtHead, "utf-8", false, ""},
        {cutAtHead + "\xC3", "other", false, ", no line end at the end, not UTF-8"},
        {heads, "utf-8", false, ""},
        {faultFirst, "other", false, ", not UTF-8"},
        {faultLast, "other", false, ", not UTF-8"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "f", row.content);
        const ProcessResult json = runFiles({"--json", dir / "f"});
        EXPECT_NE(
            json.out.find(",\"encoding\":\""s + row.encoding + "\",\"bom\":" + (row.bom ? "true" : "false") + "}"),
            std::string::npos)
            << json.out;
        const ProcessResult text = runFiles({"--info", dir / "f"});
        const LineEndCounts c = modelCount(row.content);
        EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1), dir / "f: " + (c.loneLfs != 0 ? "lf" : "none") +
                                                                   ", 0 CR LF, " + std::to_string(c.loneLfs) +
                                                                   " LF, 0 CR" + row.words + "\n");
    }
}

}  // namespace
}  // namespace lnmap::testing
