#include "files/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/decide/findings.h"
#include "files/rules/file_rule.h"
#include "files/system/system.h"
#include "files/text/file_kinds.h"
#include "files/text/inspect.h"
#include "files/text/stream_conversion.h"
#include "files/text/text_encoding.h"

namespace lnmap::files {

namespace {

const char kName[] = "-";

// Reads standard input into the head until it is full or the input ends:
// the bytes read, or -1 with errno.
ssize_t readHead(JobBuffers& buffers, Report& report, const std::atomic<int>& stop) {
    std::size_t filled = 0;
    while (filled < buffers.head.size()) {
        if (stop.load(std::memory_order_relaxed) != 0) {
            errno = EINTR;
            return -1;
        }
        const ssize_t got = sys().read(STDIN_FILENO, buffers.head.data() + filled, buffers.head.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        report.read(static_cast<std::uint64_t>(got));
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

// Standard input passed on as it is, the head first: empty, or why not.
std::string passOn(JobBuffers& buffers, std::size_t headBytes, Report& report) {
    auto put = [](const unsigned char* from, std::size_t size) { return writeAllTo(STDOUT_FILENO, from, size); };
    if (int err = put(buffers.head.data(), headBytes); err != 0) return "writing: " + reasonOf(err);
    for (;;) {
        const ssize_t got = sys().read(STDIN_FILENO, buffers.head.data(), buffers.head.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "reading: " + reasonOf(errno);
        if (got == 0) return {};
        report.read(static_cast<std::uint64_t>(got));
        if (int err = put(buffers.head.data(), static_cast<std::size_t>(got)); err != 0)
            return "writing: " + reasonOf(err);
    }
}

}  // namespace

bool namesStream(const Settings& settings) {
    return settings.operands.size() == 1 && settings.operands[0] == kName && settings.files0From.empty();
}

void convertStream(const Settings& settings, Report& report, const std::atomic<int>& stop) {
    JobBuffers buffers;
    // The command line's rule: a stream has no name for the tree's rules.
    const FileRule rule = ruleOf(settings, GitRule{}, EditorconfigRule{});
    FileStatus st{};
    if (sys().fstat(STDIN_FILENO, &st) != 0) {
        report.told(kName, Outcome::failed, "reading: " + reasonOf(errno));
        return;
    }
    if (settings.info || settings.check) {
        // Counted to its end, as a file is.
        st.st_size = 0;  // read to the end whatever it is
        const Looking looking{settings.from,
                              rule.to,
                              true,
                              false,
                              settings.convertBinary,
                              settings.info,
                              settings.info || rule.bom == Edge::add,
                              settings.check && settings.format != Format::names,
                              settings.encoding};
        const Inspection seen = inspect(STDIN_FILENO, st, looking, buffers, report);
        if (seen.readError != 0) {
            report.told(kName, Outcome::failed, "reading: " + reasonOf(seen.readError));
        } else if (settings.info) {
            report.holds(kName, seen.counts, {},
                         {seen.mark, seen.validUtf8, {}, seen.utf16 ? std::optional(seen.order) : std::nullopt});
        } else if (seen.counts.nul && !settings.convertBinary) {
            report.told(kName, Outcome::binary);
        } else {
            const EdgeChanges edges = edgeChangesOf(rule, seen.counts, seen.mark, seen.validUtf8, seen.utf16);
            if (edges.notUtf8) {
                report.told(kName, Outcome::notUtf8);
            } else if (conversionChanges(settings.from, rule.to, seen.counts) || edges.any()) {
                report.wouldChange(kName, lineEndsHeld(seen.counts), findingsOf(rule, seen, edges, settings.from));
            } else {
                report.told(kName, Outcome::unchanged);
            }
        }
        return;
    }
    const ssize_t got = readHead(buffers, report, stop);
    if (got < 0) {
        report.told(kName, Outcome::failed, errno == EINTR ? "interrupted" : "reading: " + reasonOf(errno));
        return;
    }
    const auto headBytes = static_cast<std::size_t>(got);
    const unsigned char* head = buffers.head.data();
    const bool whole = headBytes < buffers.head.size();  // the head holds all of it
    LineEndCounter counter;
    counter.add(head, headBytes);
    // UTF-16 where its mark or --encoding says so, and its head agrees: no
    // NUL unit, and an even length where the head is all of it.
    ByteOrder order = settings.encoding == Encoding::utf16be ? ByteOrder::big : ByteOrder::little;
    const bool utf16Mark = beginsWithUtf16Mark(head, headBytes, order);
    bool utf16 = false;
    if (utf16Mark || settings.encoding != Encoding::bytes) {
        Utf16LineEndCounter units(order);
        units.add(head, headBytes);
        utf16 = (!units.counts().nul || settings.convertBinary) && (!whole || headBytes % 2 == 0);
    }
    if (counter.counts().nul && !utf16 && !settings.convertBinary) {
        const std::string failure = passOn(buffers, headBytes, report);
        report.told(kName, failure.empty() ? Outcome::binary : Outcome::failed,
                    failure.empty() ? "passed on unchanged: holds a NUL byte (--convert-binary converts it)" : failure);
        return;
    }
    const bool mark = utf16 ? utf16Mark : beginsWithUtf8Mark(head, headBytes);
    Utf8Check utf8;
    if (rule.bom == Edge::add && !utf16) utf8.add(head, headBytes);
    // A longer stream is judged by its head, a sequence cut by the head's
    // end not held against it.
    const bool validUtf8 = whole ? utf8.valid() : utf8.validSoFar();
    const EdgeChanges edges = edgeChangesOf(rule, counter.counts(whole), mark, validUtf8, utf16);
    if (edges.notUtf8) {
        const std::string failure = passOn(buffers, headBytes, report);
        report.told(kName, failure.empty() ? Outcome::notUtf8 : Outcome::failed,
                    failure.empty() ? "passed on unchanged: not valid UTF-8, so no byte order mark is added" : failure);
        return;
    }
    // Past the head, NUL bytes are converted around as text: what was
    // written can't be taken back.
    StreamConversion how{settings.from, rule.to, true, ContentSource::headFirst, headBytes};
    const bool dropMark = !utf16 && rule.bom == Edge::remove && mark;
    how.skip = dropMark ? kUtf8MarkSize : 0;
    how.markBytes = !mark || dropMark ? 0 : utf16 ? kUtf16MarkSize : kUtf8MarkSize;
    how.utf16 = utf16;
    how.order = order;
    how.addMark = edges.addMark;
    how.finalLineEnd = rule.finalLineEnd;
    how.holdFinal = true;
    bool binary = false;
    const std::string failure = writeConversion(how, STDIN_FILENO, STDOUT_FILENO, buffers, report, stop, binary);
    report.told(kName, failure.empty() ? Outcome::converted : Outcome::failed, failure);
}

}  // namespace lnmap::files
