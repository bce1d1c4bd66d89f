// Git's test of whether a file's content is text, as text=auto applies it,
// and the part of it every run applies: binary content is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"

namespace lnmap::files {

// Git's test over content added a piece at a time: it counts the control
// characters (every byte below 32 but backspace, tab, escape, form feed, CR
// and LF, and DEL; a ^Z that ends the content not counted), and takes the
// rest from the content's line end counts: CR and LF are neither printable
// nor control. Bytes, or UTF-16 units.
class GitTextTest {
public:
    GitTextTest() = default;
    // UTF-16 text in this order: counted in units.
    explicit GitTextTest(ByteOrder order) : units_(true), order_(order) {}

    void add(const unsigned char* bytes, std::size_t size);
    // Binary by git's test, a lone CR taken as a line end: a NUL, or more
    // than one control character for every 128 printable ones. counts: the
    // line ends of all that was added (of its units where UTF-16).
    bool binary(const LineEndCounts& counts) const;
    // Text as text=auto takes it: not binary, and no CR without an LF
    // after it.
    bool isText(const LineEndCounts& counts) const { return !binary(counts) && counts.loneCrs == 0; }

private:
    void addUnits(const unsigned char* bytes, std::size_t size);

    std::uint64_t controls_ = 0;
    unsigned last_ = 0x100;  // the last byte (unit) added; none yet
    bool units_ = false;
    ByteOrder order_ = ByteOrder::little;
    int carried_ = -1;  // a unit's first byte, where a piece ended inside it
};

}  // namespace lnmap::files
