// The first line whose line end is of given kinds, found as a file is
// counted: a span whose counting finds the first such line end is counted
// again in small pieces, and only the piece that holds it a byte at a time,
// by the same counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"

namespace lnmap::files {

// Over a Counter of bytes (LineEndCounter) or of UTF-16 units.
template <class Counter>
class BasicLineFinder {
public:
    explicit BasicLineFinder(unsigned kinds) : kinds_(kinds) {}

    // The next span, counted beforehand by a counter whose state before it
    // was before and after it after.
    void look(const Counter& before, const Counter& after, const unsigned char* in, std::size_t size);
    // The input has ended, counted by counter.
    void ended(const Counter& counter);

    bool found() const { return line_ != 0; }
    // The line, from 1 (every line end ends one), and the kind of its line end.
    std::uint64_t line() const { return line_; }
    unsigned kind() const { return kind_; }

private:
    // Whether counts hold a line end of the kinds; if so, notes it, of
    // counts before it.
    bool note(const LineEndCounts& before, const LineEndCounts& counts);

    unsigned kinds_;
    std::uint64_t line_ = 0;
    unsigned kind_ = 0;
};

using LineFinder = BasicLineFinder<LineEndCounter>;
using Utf16LineFinder = BasicLineFinder<Utf16LineEndCounter>;

// The line ends counts holds, the last line's number being this plus one.
inline std::uint64_t lineEndsOf(const LineEndCounts& c) { return c.pairs + c.loneCrs + c.loneLfs; }

}  // namespace lnmap::files
