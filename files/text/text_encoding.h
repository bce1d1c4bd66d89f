// What a file's bytes say of its encoding: a UTF-8 byte order mark at its
// start, and whether all of it is valid UTF-8, checked a span at a time by
// the UTF8-CPP library (never a decoder of ours).
#pragma once

#include <cstddef>
#include <string>

#include "engine/utf16_line_ends.h"
#include "files/settings.h"

namespace lnmap::files {

inline constexpr unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
inline constexpr std::size_t kUtf8MarkSize = sizeof kUtf8Mark;

// Whether the size bytes at start begin with the UTF-8 byte order mark.
bool beginsWithUtf8Mark(const unsigned char* start, std::size_t size);
// Whether they begin with a UTF-16 byte order mark (FF FE little-endian, FE
// FF big-endian), and which order it gives.
bool beginsWithUtf16Mark(const unsigned char* start, std::size_t size, ByteOrder& order);
inline constexpr std::size_t kUtf16MarkSize = 2;

// A UTF-16 encoding as .editorconfig, git's working-tree-encoding or
// --encoding names it: UTF-16LE, UTF-16BE, UTF-16LE-BOM, UTF-16BE-BOM or
// UTF-16 (the mark deciding the order), in any case, with or without the
// dash. False for any other name.
bool utf16Named(const std::string& name, Encoding& encoding);
// An encoding's name as --json gives it: "utf-16le", "utf-16be".
inline const char* encodingName(ByteOrder order) { return order == ByteOrder::little ? "utf-16le" : "utf-16be"; }

// Checks spans of one input as valid UTF-8: a sequence cut by the end of a
// span is held until the next span completes it.
class Utf8Check {
public:
    void add(const unsigned char* in, std::size_t size);
    // Whether everything added is valid UTF-8, the input having ended.
    bool valid() const { return !invalid_ && held_ == 0; }
    // Whether it is so far, a sequence cut by the last span's end not held
    // against it.
    bool validSoFar() const { return !invalid_; }

private:
    // Checks a span from its start, holding a sequence its end cuts.
    void check(const unsigned char* in, std::size_t size);

    bool invalid_ = false;
    unsigned char heldBytes_[3] = {};
    std::size_t held_ = 0;
};

}  // namespace lnmap::files
