// What a file's bytes say of its encoding: a UTF-8 byte order mark at its
// start, and whether all of it is valid UTF-8, checked a span at a time by
// the UTF8-CPP library (never a decoder of ours).
//
// The room encoding/: the marks and the UTF-8 check, below the output chain
// and the facts that use them; it includes jobs/, system/ and vocabulary/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/utf16_line_ends.h"
#include "files/jobs/helpers.h"
#include "files/vocabulary/settings.h"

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

// Where a span's bytes are in a file too: the helpers read them there, by
// position, into buffers of their own, so that the caller's copy stays in
// its own cache as it reads on.
struct FileBytes {
    int fd = -1;          // -1: in the caller's copy alone
    std::int64_t at = 0;  // the span's first byte in the file
};

// Checks spans of one input as valid UTF-8: a sequence cut by the end of a
// span is held until the next span completes it.
class Utf8Check {
public:
    // The bytes of a long span checked as one part, by one helper.
    static constexpr std::size_t kPartBytes = 1 << 16;
    explicit Utf8Check(std::size_t partBytes = kPartBytes) : partBytes_(partBytes) {}
    ~Utf8Check() { end(); }
    Utf8Check(const Utf8Check&) = delete;
    Utf8Check& operator=(const Utf8Check&) = delete;

    void add(const unsigned char* in, std::size_t size) {
        begin(in, size);
        end();
    }
    // As add, a long span checked in parts by the run's helpers while the
    // caller goes on; end waits for them (the span unchanged till then). A
    // part the file can't give again is checked in the caller's copy.
    void begin(const unsigned char* in, std::size_t size, FileBytes file = {});
    void end();
    // Whether a span's parts are still being checked (its bytes in use).
    bool pending() const { return parts_.has_value(); }
    // Whether everything added is valid UTF-8, the input having ended.
    bool valid() const { return !invalid_ && held_ == 0; }
    // Whether it is so far, a sequence cut by the last span's end not held
    // against it.
    bool validSoFar() const { return !invalid_; }

private:
    // The held start of a sequence the last span cut, with this span's
    // first bytes: false where that decides all (in and size are then the
    // rest of the span to check).
    bool joinHeld(const unsigned char*& in, std::size_t& size);
    // Where the library found the span before end invalid: held where it
    // may be a sequence end cuts.
    void settle(const unsigned char* bad, const unsigned char* end);

    const std::size_t partBytes_;
    bool invalid_ = false;
    unsigned char heldBytes_[3] = {};
    std::size_t held_ = 0;
    // A span in parts: where each starts (and the span's end), where the
    // library finds each invalid.
    std::vector<const unsigned char*> starts_;
    std::vector<const unsigned char*> found_;
    std::optional<Helpers::Work> parts_;
};

}  // namespace lnmap::files
