#include "files/encoding/text_encoding.h"

#include <utf8.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "files/system/io.h"

namespace lnmap::files {

namespace {

// The longest UTF-8 sequence.
constexpr std::size_t kLongest = 4;

}  // namespace

bool beginsWithUtf8Mark(const unsigned char* start, std::size_t size) {
    return size >= kUtf8MarkSize && std::memcmp(start, kUtf8Mark, kUtf8MarkSize) == 0;
}

bool beginsWithUtf16Mark(const unsigned char* start, std::size_t size, ByteOrder& order) {
    if (size < kUtf16MarkSize) return false;
    if (start[0] == 0xFF && start[1] == 0xFE) {
        order = ByteOrder::little;
        return true;
    }
    if (start[0] == 0xFE && start[1] == 0xFF) {
        order = ByteOrder::big;
        return true;
    }
    return false;
}

bool utf16Named(const std::string& name, Encoding& encoding) {
    std::string plain;
    for (char c : name) {
        if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (plain == "utf16le" || plain == "utf16lebom") {
        encoding = Encoding::utf16le;
    } else if (plain == "utf16be" || plain == "utf16bebom") {
        encoding = Encoding::utf16be;
    } else if (plain == "utf16") {
        encoding = Encoding::utf16;
    } else {
        return false;
    }
    return true;
}

namespace {

// A word loaded from memory, its first byte lowest on any processor.
std::uint64_t littleEndian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
    return word;
}

// The first byte of a span that is not valid UTF-8 by the library's test.
// Runs of ASCII are passed over eight bytes at a time; each run of bytes
// past 0x7F between them is asked of the library alone. A sequence never
// holds an ASCII byte, so such a run is whole sequences or is not valid (a
// run the span's end cuts may end in a sequence cut with it).
const unsigned char* firstInvalid(const unsigned char* p, const unsigned char* end) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // The place of the first byte of a little-endian word whose high bit is
    // set in mask.
    auto firstOf = [](std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; };
    while (p < end) {
        for (std::uint64_t word; end - p >= 8;) {
            std::memcpy(&word, p, 8);
            word = littleEndian(word);
            if ((word & kHigh) != 0) {
                p += firstOf(word & kHigh);
                break;
            }
            p += 8;
        }
        while (p < end && *p < 0x80) ++p;
        if (p == end) break;
        const unsigned char* run = p;
        for (std::uint64_t word; end - run >= 8;) {
            std::memcpy(&word, run, 8);
            word = littleEndian(word);
            if ((~word & kHigh) != 0) {
                run += firstOf(~word & kHigh);
                break;
            }
            run += 8;
        }
        while (run < end && *run >= 0x80) ++run;
        const unsigned char* const bad = utf8::find_invalid(p, run);
        if (bad != run) return bad;
        p = run;
    }
    return end;
}

// A part checked in the file's bytes at `at`, read into this thread's own
// buffer: where it is not valid, as a place in [begin, end); nullptr where
// the file could not give them all.
const unsigned char* checkedAgain(int fd, std::int64_t at, const unsigned char* begin, const unsigned char* end) {
    thread_local std::vector<unsigned char> bytes;
    const auto size = static_cast<std::size_t>(end - begin);
    if (bytes.size() < size) bytes.resize(size);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n =
            readSomeAt(fd, bytes.data() + got, size - got, static_cast<off_t>(at) + static_cast<off_t>(got));
        if (n <= 0) return nullptr;
        got += static_cast<std::size_t>(n);
    }
    return begin + (firstInvalid(bytes.data(), bytes.data() + size) - bytes.data());
}

}  // namespace

void Utf8Check::settle(const unsigned char* bad, const unsigned char* end) {
    if (bad == end) return;
    // Within the last bytes it may be a sequence the span's end cuts.
    const auto left = static_cast<std::size_t>(end - bad);
    if (left >= kLongest) {
        invalid_ = true;
        return;
    }
    std::memcpy(heldBytes_, bad, left);
    held_ = left;
}

bool Utf8Check::joinHeld(const unsigned char*& in, std::size_t& size) {
    if (held_ == 0) return true;
    // The held start, with as many bytes of this span as the longest
    // sequence could still need: either the held sequence is cut again, or
    // invalid, or valid and the span is checked on after what the library
    // found valid.
    unsigned char joined[2 * kLongest];
    const std::size_t taken = std::min(size, kLongest - 1);
    std::memcpy(joined, heldBytes_, held_);
    std::memcpy(joined + held_, in, taken);
    const std::size_t length = held_ + taken;
    const unsigned char* bad = utf8::find_invalid(joined, joined + length);
    const auto validUpTo = static_cast<std::size_t>(bad - joined);
    if (validUpTo == 0) {
        // Still cut (the span was too short to complete it), or invalid.
        if (taken == size && length < kLongest) {
            std::memcpy(heldBytes_, joined, length);
            held_ = length;
        } else {
            invalid_ = true;
        }
        return false;
    }
    // The held sequence was valid and ended within joined; what follows it
    // in this span is checked from where the library stopped finding valid
    // bytes (all of taken where it did not).
    if (validUpTo < held_) {
        invalid_ = true;
        return false;
    }
    const std::size_t from = validUpTo - held_;
    held_ = 0;
    in += from;
    size -= from;
    return true;
}

void Utf8Check::begin(const unsigned char* in, std::size_t size, FileBytes file) {
    const unsigned char* const first = in;
    if (invalid_ || size == 0 || !joinHeld(in, size)) return;
    const unsigned char* const last = in + size;
    Helpers& helpers = Helpers::shared();
    if (size < 2 * partBytes_ || helpers.count() == 0) {
        settle(firstInvalid(in, last), last);
        return;
    }
    // Parts that begin where a sequence may: at a byte no continuation byte
    // (10xxxxxx). Valid text is whole sequences, so it is valid exactly
    // where each part is; where four continuation bytes stand in a row it
    // is not, nor is the part they begin.
    starts_.clear();
    for (const unsigned char* at = in; at < last;) {
        starts_.push_back(at);
        at = std::min<const unsigned char*>(last, at + partBytes_);
        for (int k = 0; k < 4 && at < last && (*at & 0xC0) == 0x80; ++k) ++at;
    }
    starts_.push_back(last);
    found_.assign(starts_.size() - 1, nullptr);
    const bool again = readAtBesideRead() && file.fd >= 0;
    const std::int64_t at = file.at + (in - first);
    parts_.emplace(found_.size(), [this, again, fd = file.fd, at, from = in](std::size_t k) {
        found_[k] = again ? checkedAgain(fd, at + (starts_[k] - from), starts_[k], starts_[k + 1])
                          : firstInvalid(starts_[k], starts_[k + 1]);
    });
    helpers.start(*parts_);
}

void Utf8Check::end() {
    if (!parts_) return;
    Helpers::shared().wait(*parts_);
    parts_.reset();
    for (std::size_t k = 0; k < found_.size(); ++k) {
        if (found_[k] == nullptr) found_[k] = firstInvalid(starts_[k], starts_[k + 1]);
    }
    // A part but the last is followed by the start of a sequence: a
    // sequence it cuts is invalid.
    for (std::size_t k = 0; k + 1 < found_.size() && !invalid_; ++k) invalid_ = found_[k] != starts_[k + 1];
    if (!invalid_) settle(found_.back(), starts_.back());
}

}  // namespace lnmap::files
