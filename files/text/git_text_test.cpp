#include "files/text/git_text_test.h"

#include <algorithm>
#include <cstring>

namespace lnmap::files {

namespace {

constexpr bool isControl(unsigned c) {
    return c == 127 || (c < 32 && c != '\r' && c != '\n' && c != '\b' && c != '\t' && c != '\033' && c != '\f');
}

// On x86-64 Linux, a copy for AVX2 as well, chosen when the program is
// loaded; a portable build counts a byte at a time.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(LNMAP_PORTABLE)
#define LNMAP_COUNT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LNMAP_COUNT_CLONES
#endif

LNMAP_COUNT_CLONES std::uint64_t countControls(const unsigned char* p, std::size_t size) {
    std::uint64_t controls = 0;
    std::size_t i = 0;
#if defined(__GNUC__) && !defined(LNMAP_PORTABLE)
    // 32 bytes a step, in byte lanes that are summed before they can
    // overflow: every compiler and processor this builds for makes vector
    // code of it, or plain code where it has no vectors.
    using Lanes = unsigned char __attribute__((vector_size(32)));
    constexpr std::size_t kWidth = sizeof(Lanes);
    while (size - i >= kWidth) {
        Lanes counted{};
        // At most 255 steps before the lanes are summed.
        const std::size_t steps = std::min<std::size_t>((size - i) / kWidth, 255);
        for (std::size_t s = 0; s < steps; ++s, i += kWidth) {
            Lanes c;
            std::memcpy(&c, p + i, kWidth);
            // Below 32 but backspace, tab, LF, form feed, CR (8 to 13 but
            // 11) and escape; or DEL.
            const Lanes low = (Lanes)(c < 32);
            const Lanes kept = (Lanes)(((Lanes)(c - 8) < 6) & (c != 11)) | (Lanes)(c == 27);
            counted -= (Lanes)((low & ~kept) | (Lanes)(c == 127));
        }
        for (std::size_t k = 0; k < kWidth; ++k) controls += counted[k];
    }
#endif
    for (; i < size; ++i) controls += isControl(p[i]);
    return controls;
}

}  // namespace

void GitTextTest::add(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    if (units_) {
        addUnits(bytes, size);
        return;
    }
    controls_ += countControls(bytes, size);
    last_ = bytes[size - 1];
}

void GitTextTest::addUnits(const unsigned char* bytes, std::size_t size) {
    const auto take = [this](unsigned first, unsigned second) {
        const unsigned unit = order_ == ByteOrder::little ? first | second << 8 : first << 8 | second;
        controls_ += isControl(unit);
        last_ = unit;
    };
    std::size_t i = 0;
    if (carried_ >= 0) {
        take(static_cast<unsigned>(carried_), bytes[0]);
        carried_ = -1;
        i = 1;
    }
    for (; i + 1 < size; i += 2) take(bytes[i], bytes[i + 1]);
    if (i < size) carried_ = bytes[i];
}

bool GitTextTest::binary(const LineEndCounts& counts) const {
    if (counts.nul) return true;
    std::uint64_t controls = controls_;
    // A ^Z that ends the content is no control character to the ratio, and
    // no printable one either: git counts it out of both.
    if (last_ == 032) --controls;
    const std::uint64_t size = units_ ? counts.bytes / 2 : counts.bytes;
    const std::uint64_t printable = size - 2 * counts.pairs - counts.loneLfs - counts.loneCrs - controls_;
    return (printable >> 7) < controls;
}

}  // namespace lnmap::files
