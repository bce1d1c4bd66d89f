#include "files/facts/line_lengths.h"

#include <algorithm>
#include <cstring>

namespace lnmap::files {

// The columns of a piece of a line: a character for each byte that does not
// continue a UTF-8 sequence, a tab to the next tab stop.
void LineLengthFinder::count(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const auto* tab = static_cast<const unsigned char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        const unsigned char* stop = tab != nullptr ? tab : end;
        columns_ +=
            static_cast<std::uint64_t>(std::count_if(p, stop, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
        if (tab == nullptr) break;
        columns_ = (columns_ / tabWidth_ + 1) * tabWidth_;
        p = tab + 1;
    }
}

void LineLengthFinder::add(const unsigned char* p, std::size_t n) {
    const unsigned char* const end = p + n;
    while (p < end) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const unsigned char* stop = lf != nullptr ? lf : end;
        if (stop > p) {
            count(p, stop);
            crLast_ = stop[-1] == '\r';
            any_ = true;
        }
        if (lf == nullptr) break;
        endLine();
        p = lf + 1;
    }
}

void LineLengthFinder::endLine() {
    // The CR of a CR LF line end is no column.
    const std::uint64_t columns = columns_ - (crLast_ ? 1 : 0);
    if (columns > most_) {
        ++found_.lines;
        if (found_.listed.size() < LongLines::kMostListed) found_.listed.emplace_back(line_, columns);
    }
    ++line_;
    columns_ = 0;
    crLast_ = false;
    any_ = false;
}

void LineLengthFinder::ended() {
    if (any_) {
        crLast_ = false;  // a CR at the very end is text
        endLine();
    }
}

}  // namespace lnmap::files
