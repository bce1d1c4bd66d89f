#include "files/text/blank_trimmer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/line_ends.h"
#include "engine/trailing_blanks.h"

namespace lnmap::files {

namespace {

bool isBlank(unsigned unit) { return unit == 0x20 || unit == 0x09; }
bool isLineEnd(unsigned unit) { return unit == CR || unit == LF; }

unsigned unitOf(const unsigned char* p, ByteOrder order) {
    return order == ByteOrder::little ? p[0] | static_cast<unsigned>(p[1]) << 8U
                                      : static_cast<unsigned>(p[0]) << 8U | p[1];
}

}  // namespace

BlankTrimmer::BlankTrimmer(std::vector<unsigned char>& hold, bool utf16, ByteOrder order)
    : hold_(hold), utf16_(utf16), order_(order), find_(blankFinder()) {}

unsigned BlankTrimmer::unitAt(const unsigned char* p) const { return unitOf(p, order_); }

int BlankTrimmer::put(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    if (size == 0) return 0;
    written_ += size;
    last_[0] = size >= 2 ? from[size - 2] : last_[1];
    last_[1] = from[size - 1];
    return out.write(from, size);
}

bool BlankTrimmer::hold(const unsigned char* from, std::size_t size) {
    if (held_ + size > hold_.size()) {
        if (held_ + size > kMostHeld) return false;
        hold_.resize(std::min(kMostHeld, std::max(held_ + size, 2 * hold_.size())));
    }
    std::memcpy(hold_.data() + held_, from, size);
    held_ += size;
    return true;
}

int BlankTrimmer::feed(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    return utf16_ ? feedUnits(from, size, out) : feedBytes(from, size, out);
}

int BlankTrimmer::feedBytes(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    const unsigned char* q = from;
    const unsigned char* const end = from + size;
    if (held_ != 0) {
        // The run held goes on, then ends a line (dropped) or not (written).
        const unsigned char* run = q;
        while (run < end && isBlank(*run)) ++run;
        if (!hold(q, static_cast<std::size_t>(run - q))) return EFBIG;
        q = run;
        if (q == end) return 0;
        const std::size_t held = held_;
        held_ = 0;
        if (!isLineEnd(*q)) {
            if (int err = put(hold_.data(), held, out); err != 0) return err;
        }
    }
    for (;;) {
        const unsigned char* const hit = find_(q, end);
        if (hit == end) break;
        const unsigned char* run = hit;
        while (run > q && isBlank(run[-1])) --run;
        if (int err = put(q, static_cast<std::size_t>(run - q), out); err != 0) return err;
        q = hit + 1;  // the line end, kept
    }
    const unsigned char* run = end;
    while (run > q && isBlank(run[-1])) --run;
    if (int err = put(q, static_cast<std::size_t>(run - q), out); err != 0) return err;
    return hold(run, static_cast<std::size_t>(end - run)) ? 0 : EFBIG;
}

// Units one at a time: UTF-16 text is rare, and its units need their order.
int BlankTrimmer::feedUnits(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    if (hasOdd_ && size != 0) {
        // The unit the last span's end cut, whole.
        const unsigned char unit[2] = {odd_, from[0]};
        hasOdd_ = false;
        if (int err = feedUnits(unit, 2, out); err != 0) return err;
        ++from;
        --size;
    }
    if (size % 2 != 0) {
        odd_ = from[size - 1];
        hasOdd_ = true;
        --size;
    }
    const unsigned char* q = from;
    const unsigned char* const end = from + size;
    const unsigned char* kept = q;       // from here on, not yet written
    const unsigned char* run = nullptr;  // a run of blanks from here to q
    if (held_ != 0) {
        while (q < end && isBlank(unitAt(q))) q += 2;
        if (!hold(kept, static_cast<std::size_t>(q - kept))) return EFBIG;
        if (q == end) return 0;
        const std::size_t held = held_;
        held_ = 0;
        if (!isLineEnd(unitAt(q))) {
            if (int err = put(hold_.data(), held, out); err != 0) return err;
        }
        kept = q;
    }
    for (; q < end; q += 2) {
        const unsigned unit = unitAt(q);
        if (isBlank(unit)) {
            if (run == nullptr) run = q;
        } else {
            if (run != nullptr && isLineEnd(unit)) {
                if (int err = put(kept, static_cast<std::size_t>(run - kept), out); err != 0) return err;
                kept = q;
            }
            run = nullptr;
        }
    }
    const unsigned char* const keptEnd = run != nullptr ? run : end;
    if (int err = put(kept, static_cast<std::size_t>(keptEnd - kept), out); err != 0) return err;
    return hold(keptEnd, static_cast<std::size_t>(end - keptEnd)) ? 0 : EFBIG;
}

int BlankTrimmer::finish(TrimmedOutput& out) {
    held_ = 0;
    if (!hasOdd_) return 0;
    hasOdd_ = false;
    return put(&odd_, 1, out);
}

BlankCounter::BlankCounter(bool utf16, ByteOrder order) : utf16_(utf16), order_(order), find_(blankFinder()) {}

unsigned BlankCounter::unitAt(const unsigned char* p) const { return unitOf(p, order_); }

void BlankCounter::add(const unsigned char* from, std::size_t size, const LineAt& lineAt) {
    if (size == 0) return;
    if (!utf16_) {
        const unsigned char* const end = from + size;
        if (lastBlank_ && isLineEnd(*from)) hit(lines_ == 0 ? lineAt(0) : 0);
        for (const unsigned char* p = from; (p = find_(p, end)) != end; ++p)
            hit(lines_ == 0 ? lineAt(static_cast<std::size_t>(p - from)) : 0);
        lastBlank_ = isBlank(end[-1]);
        const unsigned char* kept = end;
        while (kept > from && isBlank(kept[-1])) --kept;
        if (kept > from) lastKept_ = isLineEnd(kept[-1]) ? Kept::lineEnd : Kept::other;
        return;
    }
    std::size_t at = 0;
    if (hasOdd_) {
        const unsigned char unit[2] = {odd_, from[0]};
        const unsigned u = unitAt(unit);
        if (lastBlank_ && isLineEnd(u)) hit(lines_ == 0 ? lineAt(0) : 0);
        lastBlank_ = isBlank(u);
        if (!lastBlank_) lastKept_ = isLineEnd(u) ? Kept::lineEnd : Kept::other;
        hasOdd_ = false;
        at = 1;
    }
    for (; at + 2 <= size; at += 2) {
        const unsigned u = unitAt(from + at);
        if (lastBlank_ && isLineEnd(u)) hit(lines_ == 0 ? lineAt(at) : 0);
        lastBlank_ = isBlank(u);
        if (!lastBlank_) lastKept_ = isLineEnd(u) ? Kept::lineEnd : Kept::other;
    }
    if (at < size) {
        odd_ = from[at];
        hasOdd_ = true;
    }
}

void BlankCounter::ended(std::uint64_t lastLine) {
    if (lastBlank_) hit(lastLine);
}

}  // namespace lnmap::files
