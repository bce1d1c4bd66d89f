#include "files/text/git_text_test.h"

#include <algorithm>
#include <cstring>

namespace lnmap::files {

namespace {

// A byte's part in git's counts.
struct Counted {
    std::uint64_t lineEnds = 0;
    std::uint64_t controls = 0;
    std::uint64_t nul = 0;
};

constexpr bool isControl(unsigned c) {
    return c == 127 || (c < 32 && c != '\r' && c != '\n' && c != '\b' && c != '\t' && c != '\033' && c != '\f');
}

// On x86-64 Linux, a copy for AVX2 as well, chosen when the program is loaded.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define LNMAP_COUNT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LNMAP_COUNT_CLONES
#endif

LNMAP_COUNT_CLONES void countBytes(const unsigned char* p, std::size_t size, Counted& counted) {
    std::size_t i = 0;
#if defined(__GNUC__)
    // 32 bytes a step, in byte lanes that are summed before they can
    // overflow: every compiler and processor this builds for makes vector
    // code of it, or plain code where it has no vectors.
    using Lanes = unsigned char __attribute__((vector_size(32)));
    constexpr std::size_t kWidth = sizeof(Lanes);
    const auto sum = [](const Lanes& lanes) {
        std::uint64_t total = 0;
        for (std::size_t k = 0; k < kWidth; ++k) total += lanes[k];
        return total;
    };
    while (size - i >= kWidth) {
        Lanes lineEnds{};
        Lanes controls{};
        Lanes nul{};
        // At most 255 steps before the lanes are summed.
        const std::size_t steps = std::min<std::size_t>((size - i) / kWidth, 255);
        for (std::size_t s = 0; s < steps; ++s, i += kWidth) {
            Lanes c;
            std::memcpy(&c, p + i, kWidth);
            const Lanes ends = (Lanes)((c == '\r') | (c == '\n'));
            const Lanes allowed = (Lanes)((c == '\b') | (c == '\t') | (c == '\033') | (c == '\f'));
            const Lanes low = (Lanes)(c < 32);
            lineEnds -= ends;
            controls -= (Lanes)((low & ~ends & ~allowed) | (c == 127));
            nul -= (Lanes)(c == 0);
        }
        counted.lineEnds += sum(lineEnds);
        counted.controls += sum(controls);
        counted.nul += sum(nul);
    }
#endif
    for (; i < size; ++i) {
        const unsigned c = p[i];
        counted.lineEnds += c == '\r' || c == '\n';
        counted.controls += isControl(c);
        counted.nul += c == 0;
    }
}

}  // namespace

void GitTextTest::add(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    if (units_) {
        addUnits(bytes, size);
        return;
    }
    Counted counted;
    countBytes(bytes, size, counted);
    size_ += size;
    lineEnds_ += counted.lineEnds;
    controls_ += counted.controls;
    nul_ += counted.nul;
    last_ = bytes[size - 1];
}

void GitTextTest::addUnits(const unsigned char* bytes, std::size_t size) {
    const auto take = [this](unsigned first, unsigned second) {
        const unsigned unit = order_ == ByteOrder::little ? first | second << 8 : first << 8 | second;
        ++size_;
        lineEnds_ += unit == '\r' || unit == '\n';
        controls_ += isControl(unit);
        nul_ += unit == 0;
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

bool GitTextTest::binary() const {
    if (nul_ != 0) return true;
    std::uint64_t controls = controls_;
    // A ^Z that ends the content is no control character to the ratio, and
    // no printable one either: git counts it out of both.
    if (last_ == 032) --controls;
    const std::uint64_t printable = size_ - lineEnds_ - controls_;
    return (printable >> 7) < controls;
}

}  // namespace lnmap::files
