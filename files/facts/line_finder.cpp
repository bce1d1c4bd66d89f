/*
 * Finds the number and kind of the first wanted line end by replaying a span from a copy of the
 * counter as it stood before it. Spans go through look in order, then ended settles a CR still
 * held; once a line is found, both leave it alone.
 */
#include "files/facts/line_finder.h"

#include <algorithm>

namespace lnmap::files {

namespace {

// Pieces small enough to count a byte at a time.
constexpr std::size_t kPiece = 4096;

}  // namespace

template <class Counter>
bool BasicLineFinder<Counter>::note(const LineEndCounts& before, const LineEndCounts& counts) {
    if (counts.of(kinds_) == before.of(kinds_)) return false;
    line_ = lineEndsOf(before) + 1;
    for (unsigned each : {kCrLfPair, kLoneCr, kLoneLf}) {
        if ((kinds_ & each) != 0 && counts.of(each) != before.of(each)) kind_ = each;
    }
    return true;
}

template <class Counter>
void BasicLineFinder<Counter>::look(const Counter& before, const Counter& after, const unsigned char* in,
                                    std::size_t size) {
    if (found() || after.counts(false).of(kinds_) == 0) return;
    Counter counter = before;
    for (std::size_t at = 0; at < size; at += kPiece) {
        const std::size_t n = std::min(kPiece, size - at);
        Counter next = counter;
        next.add(in + at, n);
        // Counts run from the start of the input, but nothing wanted came earlier, so nonzero
        // places the first one in this piece.
        if (next.counts(false).of(kinds_) != 0) {
            for (std::size_t i = at; i < at + n; ++i) {
                const LineEndCounts was = counter.counts(false);
                counter.add(in + i, 1);
                if (note(was, counter.counts(false))) return;
            }
        }
        counter = next;
    }
}

template <class Counter>
void BasicLineFinder<Counter>::ended(const Counter& counter) {
    // A CR held at the very end is a line end only now.
    if (!found()) (void)note(counter.counts(false), counter.counts(true));
}

template class BasicLineFinder<LineEndCounter>;
template class BasicLineFinder<Utf16LineEndCounter>;

}  // namespace lnmap::files
