// Git's test of whether a file's content is text, as text=auto applies it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/line_end_converter.h"

namespace lnmap::files {

// Git's test of whether content is text, as text=auto applies it: no NUL
// byte, no CR without an LF after it, and at most one control character
// (other than backspace, tab, escape, form feed, CR and LF; DEL included;
// a ^Z that ends the file not counted) for each 128 other bytes.
class GitTextTest {
public:
    void add(const unsigned char* bytes, std::size_t size);
    // counts: the line ends of all the bytes added, which are all the file's.
    bool isText(const LineEndCounts& counts) const;

private:
    std::uint64_t controls_ = 0;
    int last_ = -1;
};

}  // namespace lnmap::files
