#include "files/text/git_text_test.h"

namespace lnmap::files {

void GitTextTest::add(const unsigned char* bytes, std::size_t size) {
    std::uint64_t controls = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == 127) {
            ++controls;
        } else if (c < 32) {
            controls += c != '\r' && c != '\n' && c != '\b' && c != '\t' && c != '\033' && c != '\f';
        }
    }
    controls_ += controls;
    if (size > 0) last_ = bytes[size - 1];
}

bool GitTextTest::isText(const LineEndCounts& counts) const {
    if (counts.nul || counts.loneCrs != 0) return false;
    std::uint64_t controls = controls_;
    if (last_ == 032) --controls;  // a ^Z that ends the file
    const std::uint64_t lineEndBytes = 2 * counts.pairs + counts.loneLfs;
    // A final ^Z is no control character to the ratio, but no printable
    // byte either: git counts it out of both.
    const std::uint64_t printable = counts.bytes - lineEndBytes - controls_;
    return (printable >> 7) >= controls;
}

}  // namespace lnmap::files
