#include "files/text/blank_trimmer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/line_ends.h"
#include "engine/trailing_blanks.h"

namespace lnmap::files {

namespace {

bool isBlank(unsigned unit) { return unit == 0x20 || unit == 0x09; }
bool isLineEnd(unsigned unit) { return unit == CR || unit == LF; }

unsigned unitIn(const unsigned char* p, ByteOrder order) {
    return order == ByteOrder::little ? p[0] | static_cast<unsigned>(p[1]) << 8U
                                      : static_cast<unsigned>(p[0]) << 8U | p[1];
}

}  // namespace

BlankUnits::BlankUnits(ByteOrder order)
    : order_(order), find_(blankFinder()), find16_(blank16Finder()), units16_(blank16Units(order)) {}

template <std::size_t W>
unsigned BlankUnits::unitOf(const unsigned char* p) const {
    if constexpr (W == 1) {
        return *p;
    } else {
        return unitIn(p, order_);
    }
}

template <std::size_t W>
const unsigned char* BlankUnits::blankAt(const unsigned char* p, const unsigned char* end) const {
    if constexpr (W == 1) {
        return find_(p, end);
    } else {
        return find16_(p, end, units16_);
    }
}

NextLineLook::Says NextLineLook::take(unsigned unit) {
    switch (state_) {
        case State::idle: return Says::notYet;
        case State::lineEnd: state_ = unit == CR ? State::afterCr : State::blanks; return Says::notYet;
        case State::afterCr:
            if (unit == LF) {
                state_ = State::blanks;
                return Says::notYet;
            }
            [[fallthrough]];
        case State::blanks:
            if (isBlank(unit)) {
                state_ = State::blanks;
                return Says::notYet;
            }
            state_ = State::idle;
            return isLineEnd(unit) ? Says::blank : Says::text;
    }
    return Says::notYet;
}

BlankTrimmer::BlankTrimmer(std::vector<unsigned char>& hold, bool utf16, ByteOrder order, bool keepBreaks)
    : hold_(hold), utf16_(utf16), order_(order), units_(order), keepBreaks_(keepBreaks) {}

unsigned BlankTrimmer::unitAt(const unsigned char* p) const { return unitIn(p, order_); }

unsigned BlankTrimmer::lastUnit() const { return utf16_ ? unitIn(last_, order_) : last_[1]; }

bool BlankTrimmer::breakCandidate(unsigned last, unsigned beforeLast, const unsigned* before) const {
    if (!keepBreaks_ || last != ' ' || beforeLast != ' ') return false;
    const bool text = before != nullptr ? !isLineEnd(*before) : written_ != 0 && !isLineEnd(lastUnit());
    return text;
}

int BlankTrimmer::put(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    if (size == 0) return 0;
    written_ += size;
    last_[0] = size >= 2 ? from[size - 2] : last_[1];
    last_[1] = from[size - 1];
    if (break_ != Break::none) return putPastBreak(from, size, out);
    return out.write(from, size);
}

// The units after a hard break whose run was dropped: its line end held,
// then the unit after it says whether two spaces go before it. (What the
// trimmer writes after a line end holds blanks only before other text.)
int BlankTrimmer::putPastBreak(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    const std::size_t width = utf16_ ? 2 : 1;
    std::size_t at = 0;
    while (at + width <= size && break_ != Break::none) {
        const unsigned unit = utf16_ ? unitAt(from + at) : from[at];
        if (break_ == Break::awaitingEnd || (break_ == Break::heldCr && unit == LF)) {
            std::memcpy(breakEnd_ + breakEndSize_, from + at, width);
            breakEndSize_ += width;
            break_ = break_ == Break::awaitingEnd && unit == CR ? Break::heldCr : Break::held;
            at += width;
            continue;
        }
        // The unit after the line end: written after it, with the rest.
        if (!isLineEnd(unit)) {
            static const unsigned char kSpaces[4] = {' ', ' ', ' ', ' '};
            static const unsigned char kLittle[4] = {' ', 0, ' ', 0};
            static const unsigned char kBig[4] = {0, ' ', 0, ' '};
            const unsigned char* two = !utf16_ ? kSpaces : order_ == ByteOrder::little ? kLittle : kBig;
            if (int err = out.write(two, 2 * width); err != 0) return err;
        }
        if (int err = out.write(breakEnd_, breakEndSize_); err != 0) return err;
        break_ = Break::none;
        breakEndSize_ = 0;
    }
    return at < size ? out.write(from + at, size - at) : 0;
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

// A run dropped before a line end: a break's line end held before it ends
// a blank line, and the break goes. (Its line end can't be told from the
// blank line's by the units written: a lone CR, then blanks and an LF,
// are written as CR LF.)
int BlankTrimmer::runDropped(TrimmedOutput& out) {
    if (break_ != Break::heldCr && break_ != Break::held) return 0;
    break_ = Break::none;
    const std::size_t size = std::exchange(breakEndSize_, 0);
    return out.write(breakEnd_, size);
}

int BlankTrimmer::feed(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    return utf16_ ? feedUnits(from, size, out) : feedWhole<1>(from, size, out);
}

// UTF-16: a unit the span's end cut is held for the next span, whole
// units fed on.
int BlankTrimmer::feedUnits(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    if (hasOdd_ && size != 0) {
        // The unit the last span's end cut, whole.
        const unsigned char unit[2] = {odd_, from[0]};
        hasOdd_ = false;
        if (int err = feedWhole<2>(unit, 2, out); err != 0) return err;
        ++from;
        --size;
    }
    if (size % 2 != 0) {
        odd_ = from[size - 1];
        hasOdd_ = true;
        --size;
    }
    return feedWhole<2>(from, size, out);
}

// Whole units of W bytes: the blanks before each line end the finder
// shows dropped, the rest written, a run at the end held.
template <std::size_t W>
int BlankTrimmer::feedWhole(const unsigned char* from, std::size_t size, TrimmedOutput& out) {
    const unsigned char* q = from;
    const unsigned char* const end = from + size;
    if (held_ != 0) {
        // The run held goes on, then ends a line (dropped) or not (written).
        const unsigned char* run = q;
        while (run < end && isBlank(units_.unitOf<W>(run))) run += W;
        if (!hold(q, static_cast<std::size_t>(run - q))) return EFBIG;
        q = run;
        if (q == end) return 0;
        const std::size_t held = held_;
        held_ = 0;
        if (!isLineEnd(units_.unitOf<W>(q))) {
            if (int err = put(hold_.data(), held, out); err != 0) return err;
        } else {
            if (int err = runDropped(out); err != 0) return err;
            if (held >= 2 * W && breakCandidate(units_.unitOf<W>(hold_.data() + held - W),
                                                units_.unitOf<W>(hold_.data() + held - 2 * W), nullptr))
                break_ = Break::awaitingEnd;
        }
    }
    for (;;) {
        const unsigned char* const hit = units_.blankAt<W>(q, end);
        if (hit == end) break;
        const unsigned char* run = hit;
        while (run > q && isBlank(units_.unitOf<W>(run - W))) run -= W;
        if (int err = put(q, static_cast<std::size_t>(run - q), out); err != 0) return err;
        if (int err = runDropped(out); err != 0) return err;
        if (hit > run) {
            const unsigned before =
                run > q ? units_.unitOf<W>(run - W) : 0;  // q is the start of what was fed where run is
            if (breakCandidate(units_.unitOf<W>(hit), units_.unitOf<W>(hit - W), run > q ? &before : nullptr))
                break_ = Break::awaitingEnd;
        }
        q = hit + W;  // the line end, kept
    }
    const unsigned char* run = end;
    while (run > q && isBlank(units_.unitOf<W>(run - W))) run -= W;
    if (int err = put(q, static_cast<std::size_t>(run - q), out); err != 0) return err;
    return hold(run, static_cast<std::size_t>(end - run)) ? 0 : EFBIG;
}

int BlankTrimmer::finish(TrimmedOutput& out) {
    held_ = 0;
    if (break_ != Break::none) {
        // A break at the end: no line follows it.
        break_ = Break::none;
        if (int err = out.write(breakEnd_, breakEndSize_); err != 0) return err;
        breakEndSize_ = 0;
    }
    if (!hasOdd_) return 0;
    hasOdd_ = false;
    return put(&odd_, 1, out);
}

BlankCounter::BlankCounter(bool utf16, ByteOrder order, bool keepBreaks, bool listing)
    : utf16_(utf16), units_(order), keepBreaks_(keepBreaks), listing_(listing) {}

// The run that ends with the last unit seen is exactly two spaces, after
// text on its line.
bool BlankCounter::exactBreakAtTail() const {
    return keepBreaks_ && seenUnits_ == 3 && tail_[2] == ' ' && tail_[1] == ' ' && !isBlank(tail_[0]) &&
           !isLineEnd(tail_[0]);
}

void BlankCounter::runEnded(bool exactBreak, std::size_t offset, const LineAt& lineAt) {
    if (!exactBreak) {
        hit(wanted() ? lineAt(offset) : 0);
        return;
    }
    look_.start();
    lookOffset_ = offset;
    lookLineKnown_ = false;
}

void BlankCounter::looked(NextLineLook::Says says, const LineAt& lineAt) {
    if (says != NextLineLook::Says::blank) return;
    // No line follows the break: it goes, and counts.
    if (wanted() && !lookLineKnown_) lookLine_ = lineAt(lookOffset_);
    hit(lookLine_);
}

void BlankCounter::add(const unsigned char* from, std::size_t size, const LineAt& lineAt) {
    if (size == 0) return;
    if (!utf16_) {
        addWhole<1>(from, size, 0, lineAt);
    } else {
        std::size_t at = 0;
        if (hasOdd_) {
            // The unit the last span's end cut, whole: at offset 0.
            const unsigned char unit[2] = {odd_, from[0]};
            addWhole<2>(unit, 2, 0, lineAt);
            hasOdd_ = false;
            at = 1;
        }
        const std::size_t whole = (size - at) / 2 * 2;
        if (whole != 0) addWhole<2>(from + at, whole, at, lineAt);
        if (at + whole < size) {
            odd_ = from[at + whole];
            hasOdd_ = true;
        }
    }
    // A break looked past this span's end: its line while the span is here.
    if (look_.looking() && !lookLineKnown_) {
        lookLine_ = wanted() ? lineAt(lookOffset_) : 0;
        lookLineKnown_ = true;
    }
}

// Whole units of W bytes, the first at offset base in the span added: the
// runs before line ends found by the finder.
template <std::size_t W>
void BlankCounter::addWhole(const unsigned char* from, std::size_t size, std::size_t base, const LineAt& lineAt) {
    const unsigned char* const end = from + size;
    const unsigned char* p = from;
    if (keepBreaks_) {
        // A break looked past the last span's end, then a run that ended it.
        for (; p < end && look_.looking(); p += W) looked(look_.take(units_.unitOf<W>(p)), lineAt);
        if (lastBlank_ && isLineEnd(units_.unitOf<W>(from))) {
            const bool exact = exactBreakAtTail();
            runEnded(exact, base, lineAt);
            if (exact) {
                for (p = from; p < end && look_.looking(); p += W) looked(look_.take(units_.unitOf<W>(p)), lineAt);
            }
        }
    } else if (lastBlank_ && isLineEnd(units_.unitOf<W>(from))) {
        hit(wanted() ? lineAt(base) : 0);
    }
    for (const unsigned char* q = from; (q = units_.blankAt<W>(q, end)) != end; q += W) {
        const auto offset = static_cast<std::size_t>(q - from);
        if (!keepBreaks_) {
            hit(wanted() ? lineAt(base + offset) : 0);
            continue;
        }
        // Exactly two spaces after text: the units before, from these or
        // the last ones seen.
        auto back = [&](std::size_t k) -> int {
            if (offset >= k * W) return static_cast<int>(units_.unitOf<W>(q - k * W));
            const std::size_t before = k - offset / W;  // 1 to 3 into the tail
            return before <= seenUnits_ ? static_cast<int>(tail_[3 - before]) : -1;
        };
        const int twoBack = back(2);
        const bool exact = units_.unitOf<W>(q) == ' ' && back(1) == ' ' && twoBack >= 0 &&
                           !isBlank(static_cast<unsigned>(twoBack)) && !isLineEnd(static_cast<unsigned>(twoBack));
        runEnded(exact, base + offset + W, lineAt);
        if (exact) {
            for (p = q + W; p < end && look_.looking(); p += W) looked(look_.take(units_.unitOf<W>(p)), lineAt);
        }
    }
    for (std::size_t k = size > 3 * W ? size - 3 * W : 0; k < size; k += W) seen(units_.unitOf<W>(from + k));
    lastBlank_ = isBlank(units_.unitOf<W>(end - W));
    const unsigned char* kept = end;
    while (kept > from && isBlank(units_.unitOf<W>(kept - W))) kept -= W;
    if (kept > from) lastKept_ = isLineEnd(units_.unitOf<W>(kept - W)) ? Kept::lineEnd : Kept::other;
}

void BlankCounter::ended(std::uint64_t lastLine) {
    if (look_.looking()) hit(lookLine_);  // a break at the end: no line follows it
    if (lastBlank_) hit(lastLine);
}

}  // namespace lnmap::files
