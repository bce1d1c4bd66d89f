// Line ends as files hold them, written the plain way: one byte at a time over
// the whole input, a CR looking at the byte after it. The block converter and
// the counter must give the same answers for any input cut into any spans.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"

namespace lnmap::testing {

// The three targets, and a target's name as the programs take it (mac,
// dos, unix).
inline constexpr LineEnd kTargets[] = {kCrLineEnd, kLfLineEnd, kCrLfLineEnd};
inline const char* targetName(const LineEnd& to) { return to.length == 2 ? "dos" : to.bytes[0] == CR ? "mac" : "unix"; }
// A conversion's name for messages: its source kinds and its target
// ("cr+crlf to unix").
std::string conversionName(unsigned sources, LineEnd target);

std::string modelConvert(std::string_view in, unsigned sources, LineEnd target);
LineEndCounts modelCount(std::string_view in);
// The first line (from 1, each line end ending one) whose line end is of the
// kinds, and that line end's kind; {0, 0} where there is none.
struct ModelLine {
    std::uint64_t line;
    unsigned kind;
};
ModelLine modelFirstLine(std::string_view in, unsigned kinds);

// The converter over in, cut before each place listed (ascending), with each
// span copied to a buffer of its own so that no read strays past it.
std::string convertInSpans(LineEndConverter& converter, std::string_view in, const std::vector<std::size_t>& cuts);
std::string convertInSpans(Utf16LineEndConverter& converter, std::string_view in, const std::vector<std::size_t>& cuts);

// The same for UTF-16 text, a unit (two bytes in order) at a time; an odd
// last byte is kept as it is, and is no unit.
std::string modelConvert16(std::string_view in, unsigned sources, LineEnd target, ByteOrder order);
// A unit's two bytes in a byte order, added to out; text given as units.
void appendUnit16(std::string& out, unsigned unit, ByteOrder order);
std::string units16(std::initializer_list<unsigned> units, ByteOrder order);
LineEndCounts modelCount16(std::string_view in, ByteOrder order);

}  // namespace lnmap::testing
