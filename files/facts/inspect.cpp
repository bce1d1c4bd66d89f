#include "files/facts/inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "files/encoding/text_encoding.h"
#include "files/facts/line_finder.h"
#include "files/system/io.h"
#include "files/text/blank_trimmer.h"
#include "files/text/cr_before_pair.h"
#include "files/text/git_text_test.h"

namespace lnmap::files {

namespace {

// The line of a place in a span, from the line ends before the span: counted
// on from the place asked before, where it is not further on (a finder asks
// of places in order).
class LinesUpTo {
public:
    LinesUpTo(const LineEndCounter& before, const unsigned char* in) : before_(before), in_(in), upTo_(before) {}
    std::uint64_t operator()(std::size_t offset) {
        const std::size_t from = offset >= counted_ ? counted_ : 0;
        if (from == 0) upTo_ = before_;
        upTo_.add(in_ + from, offset - from);
        counted_ = offset;
        return lineEndsOf(upTo_.counts()) + 1;
    }

private:
    const LineEndCounter& before_;
    const unsigned char* in_;
    LineEndCounter upTo_;
    std::size_t counted_ = 0;
};

// Whole into the head buffer where it fits. A larger file whose start shows
// that it changes is converted as it is read on; any other is read through
// first, counting its line ends, and converted from its start again if it
// changes.
class Inspector {
public:
    Inspector(const Looking& looking, JobBuffers& buffers)
        : looking_(looking),
          head_(buffers.head),
          nextHead_(buffers.nextHead),
          finder_(rewrittenKinds(looking.from, looking.to)) {}

    Inspection read(int fd, const FileStatus& st, BytesRead& counted);
    Inspection readPieces(const Pieces& feed, BytesRead& counted);

private:
    void start();
    void count();
    // Whether reading ends when the head is full; the head is emptied
    // where it goes on.
    bool headFull();
    void finish();

    const Looking& looking_;
    Bytes& head_;
    Bytes& nextHead_;  // read into while the head's UTF-8 is checked
    Inspection seen_;
    LineEndCounter counter_;
    // Git's test, over the whole file: binary content is left alone, and
    // where judged (text=auto) lone CRs make it not text too; in units
    // where it may be UTF-16.
    GitTextTest textTest_;
    std::optional<GitTextTest> textTest16_;
    Utf8Check utf8_;
    LineFinder finder_;
    // Where its start or a rule says UTF-16, it is counted in units too,
    // and read through before it is converted: only its length and its
    // units tell whether it is.
    bool startSeen_ = false;
    bool maybeUtf16_ = false;
    bool utf16Mark_ = false;
    std::optional<Utf16LineEndCounter> counter16_;
    std::optional<Utf16LineFinder> finder16_;
    // findBlanks: in bytes, and in units where it may be UTF-16.
    std::optional<BlankCounter> blanks_;
    std::optional<BlankCounter> blanks16_;
    std::optional<CrBeforePairCounter> crBeforePairs_;
    std::optional<WhitespaceFinder> whitespace_;
    std::optional<WhitespaceFinder> indentation_;
    std::optional<LineLengthFinder> lineLengths_;
    std::uint64_t total_ = 0;  // bytes read
    int fd_ = -1;              // the file, where its bytes can be read again by position
};

// The start of the file is in the head until it first spills.
void Inspector::start() {
    startSeen_ = true;
    const unsigned char* in = head_.data();
    seen_.mark = beginsWithUtf8Mark(in, seen_.filled);
    utf16Mark_ = beginsWithUtf16Mark(in, seen_.filled, seen_.order);
    maybeUtf16_ = utf16Mark_ || looking_.encoding == Encoding::utf16le || looking_.encoding == Encoding::utf16be;
    if (!utf16Mark_) seen_.order = looking_.encoding == Encoding::utf16be ? ByteOrder::big : ByteOrder::little;
    if (maybeUtf16_) {
        counter16_.emplace(seen_.order);
        finder16_.emplace(rewrittenKinds(looking_.from, looking_.to));
        textTest16_.emplace(seen_.order);
    }
    if (looking_.findCrBeforePair) crBeforePairs_.emplace();
    if (looking_.findWhitespace) whitespace_.emplace(looking_.whitespace, looking_.whitespaceCrIsLineEnd);
    if (looking_.findIndentation) indentation_.emplace(looking_.indentation, true);
    if (looking_.maxLineLength != 0) lineLengths_.emplace(looking_.maxLineLength, looking_.lineTabWidth);
    if (looking_.findBlanks) {
        // --format lists each line.
        blanks_.emplace(false, seen_.order, looking_.keepBreaks, looking_.findLine);
        if (maybeUtf16_) blanks16_.emplace(true, seen_.order, looking_.keepBreaks, looking_.findLine);
    }
}

void Inspector::count() {
    if (!startSeen_) start();
    const unsigned char* in = head_.data();
    const std::size_t n = seen_.filled;
    // Checked by the helpers while the line ends are counted here, and
    // while the next span is read (the last one's check ended first).
    if (looking_.checkUtf8) {
        utf8_.end();
        utf8_.begin(in, n, fd_ >= 0 ? FileBytes{fd_, static_cast<std::int64_t>(total_ - n)} : FileBytes{});
    }
    const LineEndCounter before = counter_;
    counter_.add(in, n);
    if (looking_.findLine) finder_.look(before, counter_, in, n);
    // The line of a place in this span, from the line ends before it:
    // counted on from the place asked before, where it is not further on.
    LinesUpTo blankLines(before, in);
    LinesUpTo crLines(before, in);
    if (blanks_) blanks_->add(in, n, std::ref(blankLines));
    if (crBeforePairs_) crBeforePairs_->add(in, n, std::ref(crLines));
    if (whitespace_) whitespace_->add(in, n);
    if (indentation_) indentation_->add(in, n);
    if (lineLengths_) lineLengths_->add(in, n);
    if (maybeUtf16_) {
        const Utf16LineEndCounter unitsBefore = *counter16_;
        counter16_->add(in, n);
        if (looking_.findLine) finder16_->look(unitsBefore, *counter16_, in, n);
        if (blanks16_) {
            blanks16_->add(in, n, [&unitsBefore, in](std::size_t offset) {
                Utf16LineEndCounter upTo = unitsBefore;
                upTo.add(in, offset);
                return lineEndsOf(upTo.counts()) + 1;
            });
        }
    }
    textTest_.add(in, n);
    if (textTest16_) textTest16_->add(in, n);
}

bool Inspector::headFull() {
    count();
    if (looking_.headOnly) {
        seen_.whole = false;
        return true;
    }
    const LineEndCounts sofar = counter_.counts(false);
    if (!seen_.spilled && !looking_.readAll && !maybeUtf16_ && conversionChanges(looking_.from, looking_.to, sofar) &&
        (!sofar.nul || looking_.convertBinary)) {
        seen_.convertNow = true;
        return true;
    }
    seen_.filled = 0;
    seen_.spilled = true;
    if (utf8_.pending()) {
        // The span is still read by the helpers: the next goes elsewhere.
        if (nextHead_.size() != head_.size()) nextHead_.resize(head_.size());
        head_.swap(nextHead_);
    }
    // Binary: no need to read on (UTF-16 holds NUL bytes).
    return sofar.nul && !maybeUtf16_ && !looking_.convertBinary && !looking_.info;
}

Inspection Inspector::read(int fd, const FileStatus& st, BytesRead& counted) {
    if (looking_.readAgainAt) fd_ = fd;
    for (;;) {
        if (seen_.filled == head_.size() && headFull()) break;
        const ssize_t got = readSome(fd, head_.data() + seen_.filled, head_.size() - seen_.filled, looking_.stop);
        if (got < 0) {
            seen_.interrupted = errno == EINTR;
            seen_.readError = errno;
            break;
        }
        if (got == 0) {
            // Its end, where a file's size said another.
            seen_.notItsSize = st.st_size != 0 && total_ != static_cast<std::uint64_t>(st.st_size);
            break;
        }
        total_ += static_cast<std::uint64_t>(got);
        counted.read(static_cast<std::uint64_t>(got));
        seen_.filled += static_cast<std::size_t>(got);
        // Read to the size it had when opened: taken as whole, without a
        // read to see the end. A file that grows later has changed, and
        // commit leaves it.
        if (!seen_.spilled && static_cast<off_t>(seen_.filled) == st.st_size && seen_.filled < head_.size()) break;
    }
    if (seen_.convertNow) {
        seen_.textSoFar = textTest_;  // the rest is judged as it is converted
        seen_.countedSoFar = counter_;
        return seen_;
    }
    if (seen_.whole) count();  // the rest (where the head filled, it is counted)
    finish();
    return seen_;
}

Inspection Inspector::readPieces(const Pieces& feed, BytesRead& counted) {
    bool enough = false;  // binary: what follows is not looked at
    const bool fed = feed([&](const unsigned char* piece, std::size_t size) {
        while (size != 0 && !enough) {
            if (seen_.filled == head_.size() && headFull()) {
                enough = true;
                break;
            }
            const std::size_t here = std::min(size, head_.size() - seen_.filled);
            std::memcpy(head_.data() + seen_.filled, piece, here);
            seen_.filled += here;
            piece += here;
            size -= here;
            total_ += here;
            counted.read(here);
        }
    });
    if (!fed) seen_.readError = EIO;
    count();
    finish();
    return seen_;
}

void Inspector::finish() {
    utf8_.end();
    const bool whole = seen_.whole;
    seen_.counts = counter_.counts(whole);
    // A longer stream is judged by its head, a sequence cut by the head's
    // end not held against it.
    seen_.validUtf8 = looking_.checkUtf8 && (whole ? utf8_.valid() : utf8_.validSoFar());
    seen_.utf8Checked = looking_.checkUtf8;
    if (maybeUtf16_) {
        const LineEndCounts units = counter16_->counts(whole);
        if (units.bytes % 2 == 0 && (!units.nul || looking_.convertBinary)) {
            seen_.utf16 = true;
            seen_.counts = units;
            seen_.mark = utf16Mark_;
            seen_.validUtf8 = false;
        }
    }
    if (looking_.findLine) {
        if (seen_.utf16) {
            finder16_->ended(*counter16_);
            seen_.firstLine = finder16_->line();
            seen_.firstKind = finder16_->kind();
        } else {
            finder_.ended(counter_);
            seen_.firstLine = finder_.line();
            seen_.firstKind = finder_.kind();
        }
    }
    if (blanks_) {
        // Blanks at the very end are on the last line.
        BlankCounter& blanks = seen_.utf16 ? *blanks16_ : *blanks_;
        if (whole) blanks.ended(lineEndsOf(seen_.counts) + 1);
        seen_.blankLines = blanks.lines();
        seen_.firstBlankLine = blanks.firstLine();
        seen_.blankLinesListed = blanks.listed();
        seen_.trimmedEndsWithLineEnd = blanks.lastKept() == BlankCounter::Kept::lineEnd;
        seen_.trimmedEmpty = blanks.lastKept() == BlankCounter::Kept::nothing;
    }
    if (whitespace_ && whole && !seen_.utf16) {
        whitespace_->ended();
        seen_.whitespace = whitespace_->errors();
    }
    if (indentation_ && whole && !seen_.utf16) {
        indentation_->ended();
        seen_.indentation = indentation_->errors();
    }
    if (lineLengths_ && whole && !seen_.utf16) {
        lineLengths_->ended();
        seen_.longLines = lineLengths_->found();
    }
    if (crBeforePairs_ && !seen_.utf16) {
        seen_.crBeforePairs = crBeforePairs_->found();
        seen_.firstCrBeforePairLine = crBeforePairs_->firstLine();
    }
    seen_.notText = looking_.judged && seen_.readError == 0 && !textTest_.isText(seen_.counts);
    seen_.binary = seen_.utf16 ? textTest16_->binary(seen_.counts) : textTest_.binary(seen_.counts);
    seen_.controls = seen_.binary && !seen_.counts.nul;
}

}  // namespace

Inspection inspect(int fd, const FileStatus& st, const Looking& looking, JobBuffers& buffers, BytesRead& read) {
    return Inspector(looking, buffers).read(fd, st, read);
}

Inspection inspectPieces(const Pieces& feed, const Looking& looking, JobBuffers& buffers, BytesRead& read) {
    Looking whole = looking;
    whole.readAll = true;
    return Inspector(whole, buffers).readPieces(feed, read);
}

}  // namespace lnmap::files
