#include "files/inspect.h"

#include <cerrno>

#include "files/git_text_test.h"
#include "files/line_finder.h"
#include "files/system.h"
#include "files/text_encoding.h"

namespace lnmap::files {

Inspection inspect(int fd, const struct stat& st, const Looking& looking, JobBuffers& buffers, Report& report) {
    // Whole into the head buffer where it fits. A larger file whose start
    // shows that it changes is converted as it is read on; any other is
    // read through first, counting its line ends, and converted from its
    // start again if it changes.
    Inspection seen;
    LineEndCounter counter;
    GitTextTest textTest;  // where judged: git's test, over the whole file
    Utf8Check utf8;
    LineFinder finder(rewrittenKinds(looking.from, looking.to));
    auto count = [&] {
        const unsigned char* in = buffers.head.data();
        // The start of the file is in the head until it first spills.
        if (!seen.spilled) seen.mark = beginsWithUtf8Mark(in, seen.filled);
        if (looking.findLine) {
            const LineEndCounter before = counter;
            counter.add(in, seen.filled);
            finder.look(before, counter, in, seen.filled);
        } else {
            counter.add(in, seen.filled);
        }
        if (looking.judged) textTest.add(in, seen.filled);
        if (looking.checkUtf8) utf8.add(in, seen.filled);
    };
    const std::size_t headSize = buffers.head.size();
    for (;;) {
        if (seen.filled == headSize) {
            count();
            const LineEndCounts sofar = counter.counts(false);
            if (!seen.spilled && !looking.onlyLooking && conversionChanges(looking.from, looking.to, sofar) &&
                (!sofar.nul || looking.convertBinary)) {
                seen.convertNow = true;
                return seen;
            }
            seen.filled = 0;
            seen.spilled = true;
            if (sofar.nul && !looking.convertBinary && !looking.info) break;  // binary: no need to read on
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
    if (looking.findLine) {
        finder.ended(counter);
        seen.firstLine = finder.line();
        seen.firstKind = finder.kind();
    }
    seen.notText = looking.judged && seen.readError == 0 && !textTest.isText(seen.counts);
    return seen;
}

}  // namespace lnmap::files
