// Git's test of whether a file's content is text, as text=auto applies it,
// and the part of it every run applies: binary content is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"

namespace lnmap::files {

// Git's counts of content: its bytes, its CR and LF bytes (neither
// printable nor control), its control characters (every byte below 32 but
// backspace, tab, escape, form feed, CR and LF, and DEL; a ^Z that ends the
// content not counted) and whether it holds a NUL. Bytes or UTF-16 units,
// added a piece at a time.
class GitTextTest {
public:
    GitTextTest() = default;
    // UTF-16 text in this order: counted in units.
    explicit GitTextTest(ByteOrder order) : units_(true), order_(order) {}

    void add(const unsigned char* bytes, std::size_t size);
    // Binary by git's test, a lone CR taken as a line end: a NUL, or more
    // than one control character for every 128 printable ones.
    bool binary() const;
    // Whether a NUL (a NUL unit) was added.
    bool nul() const { return nul_ != 0; }
    // Text as text=auto takes it: not binary, and no CR without an LF
    // after it (counts: the line ends of all that was added).
    bool isText(const LineEndCounts& counts) const { return !binary() && counts.loneCrs == 0; }

private:
    void addUnits(const unsigned char* bytes, std::size_t size);

    std::uint64_t size_ = 0;      // bytes, or units
    std::uint64_t lineEnds_ = 0;  // CR and LF bytes (units)
    std::uint64_t controls_ = 0;
    std::uint64_t nul_ = 0;
    unsigned last_ = 0x100;  // the last byte (unit) added; none yet
    bool units_ = false;
    ByteOrder order_ = ByteOrder::little;
    int carried_ = -1;  // a unit's first byte, where a piece ended inside it
};

}  // namespace lnmap::files
