#include "files/text/inspect.h"

#include <cerrno>
#include <optional>

#include "files/system/system.h"
#include "files/text/git_text_test.h"
#include "files/text/line_finder.h"
#include "files/text/text_encoding.h"

namespace lnmap::files {

Inspection inspect(int fd, const FileStatus& st, const Looking& looking, JobBuffers& buffers, Report& report) {
    // Whole into the head buffer where it fits. A larger file whose start
    // shows that it changes is converted as it is read on; any other is
    // read through first, counting its line ends, and converted from its
    // start again if it changes.
    Inspection seen;
    LineEndCounter counter;
    GitTextTest textTest;  // where judged: git's test, over the whole file
    Utf8Check utf8;
    LineFinder finder(rewrittenKinds(looking.from, looking.to));
    // Where its start or a rule says UTF-16, it is counted in units too, and
    // read through before it is converted: only its length and its units
    // tell whether it is.
    bool startSeen = false;
    bool maybeUtf16 = false;
    bool utf16Mark = false;
    std::optional<Utf16LineEndCounter> counter16;
    std::optional<Utf16LineFinder> finder16;
    auto count = [&] {
        const unsigned char* in = buffers.head.data();
        // The start of the file is in the head until it first spills.
        if (!startSeen) {
            startSeen = true;
            seen.mark = beginsWithUtf8Mark(in, seen.filled);
            utf16Mark = beginsWithUtf16Mark(in, seen.filled, seen.order);
            maybeUtf16 = utf16Mark || looking.encoding == Encoding::utf16le || looking.encoding == Encoding::utf16be;
            if (!utf16Mark) seen.order = looking.encoding == Encoding::utf16be ? ByteOrder::big : ByteOrder::little;
            if (maybeUtf16) {
                counter16.emplace(seen.order);
                finder16.emplace(rewrittenKinds(looking.from, looking.to));
            }
        }
        if (looking.findLine) {
            const LineEndCounter before = counter;
            counter.add(in, seen.filled);
            finder.look(before, counter, in, seen.filled);
        } else {
            counter.add(in, seen.filled);
        }
        if (maybeUtf16) {
            const Utf16LineEndCounter before = *counter16;
            counter16->add(in, seen.filled);
            if (looking.findLine) finder16->look(before, *counter16, in, seen.filled);
        }
        if (looking.judged) textTest.add(in, seen.filled);
        if (looking.checkUtf8) utf8.add(in, seen.filled);
    };
    const std::size_t headSize = buffers.head.size();
    for (;;) {
        if (seen.filled == headSize) {
            count();
            const LineEndCounts sofar = counter.counts(false);
            if (!seen.spilled && !looking.onlyLooking && !maybeUtf16 &&
                conversionChanges(looking.from, looking.to, sofar) && (!sofar.nul || looking.convertBinary)) {
                seen.convertNow = true;
                return seen;
            }
            seen.filled = 0;
            seen.spilled = true;
            // Binary: no need to read on (UTF-16 holds NUL bytes).
            if (sofar.nul && !maybeUtf16 && !looking.convertBinary && !looking.info) break;
        }
        ssize_t got = sys().read(fd, buffers.head.data() + seen.filled, headSize - seen.filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            seen.readError = errno;
            break;
        }
        if (got == 0) break;
        report.read(static_cast<std::uint64_t>(got));
        seen.filled += static_cast<std::size_t>(got);
        // Read to the size it had when opened: taken as whole, without a
        // read to see the end. A file that grows later has changed, and
        // commit leaves it.
        if (!seen.spilled && static_cast<off_t>(seen.filled) == st.st_size && seen.filled < headSize) break;
    }
    count();
    seen.counts = counter.counts();
    seen.validUtf8 = looking.checkUtf8 && utf8.valid();
    if (maybeUtf16) {
        const LineEndCounts units = counter16->counts();
        if (units.bytes % 2 == 0 && (!units.nul || looking.convertBinary)) {
            seen.utf16 = true;
            seen.counts = units;
            seen.mark = utf16Mark;
            seen.validUtf8 = false;
        }
    }
    if (looking.findLine) {
        if (seen.utf16) {
            finder16->ended(*counter16);
            seen.firstLine = finder16->line();
            seen.firstKind = finder16->kind();
        } else {
            finder.ended(counter);
            seen.firstLine = finder.line();
            seen.firstKind = finder.kind();
        }
    }
    seen.notText = looking.judged && seen.readError == 0 && !textTest.isText(seen.counts);
    return seen;
}

}  // namespace lnmap::files
