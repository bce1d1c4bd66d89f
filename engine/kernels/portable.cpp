// The portable level: the generic block algorithms over 64-bit words, for
// every processor and either byte order. A word's bytes are compared all at
// once with a few integer operations, and its marks are kept in memory order
// from the lowest bit (swapped on big-endian processors). The drop and spread
// steps take a word's one line end in the word's own form, with masks and
// shifts: a third of the work of storing the word three times over.
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/kernels/families.h"
#include "engine/kernels/words.h"

#define LNMAP_FAMILY_TARGET
#include "engine/kernels/generic.h"

// After generic.h, whose helpers it takes.
#include "engine/kernels/blanks.h"
#include "engine/kernels/units16.h"

namespace lnmap::kernels {

namespace {

using words::kHigh;
using words::kOnes;
using words::zeroBytes;
constexpr bool kLittle = std::endian::native == std::endian::little;

struct Words {
    using Block = std::uint64_t;
    static constexpr std::ptrdiff_t kBytes = 8;
    static constexpr int kMarkBits = 8;

    static Block load(const unsigned char* p) {
        Block word;
        std::memcpy(&word, p, 8);
        return word;
    }
    static void store(unsigned char* p, Block word) { std::memcpy(p, &word, 8); }
    static void storeAligned(unsigned char* p, Block word) { store(p, word); }

    // zeroBytes' marks in memory order from the lowest byte, each at its
    // byte's lowest bit.
    static std::uint64_t inMemoryOrder(std::uint64_t marks) {
        if constexpr (kLittle) {
            return marks >> 7;
        } else {
            return __builtin_bswap64(marks) >> 7;
        }
    }
    static std::uint64_t marks(Block v, unsigned char b) { return inMemoryOrder(zeroBytes(v ^ (kOnes * b))); }
    static std::uint64_t bothMarks(Block v, unsigned char b, Block w, unsigned char c) {
        return inMemoryOrder(zeroBytes((v ^ (kOnes * b)) | (w ^ (kOnes * c))));
    }
    // All ones in each byte that is b.
    static Block equal(Block v, unsigned char b) { return (zeroBytes(v ^ (kOnes * b)) >> 7) * 0xFF; }
    // Whether any byte is zero (exact as a whole, though not byte by byte).
    static std::uint64_t nulBits(Block v) { return (v - kOnes) & ~v & kHigh; }
    static Block replaced(Block v, unsigned char from, unsigned char to) {
        return v ^ (zeroBytes(v ^ (kOnes * from)) >> 7) * static_cast<unsigned char>(from ^ to);
    }
    static Block firstXor(Block v, unsigned char x) { return v ^ (kLittle ? Block{x} : Block{x} << 56); }

    // The high bit set in the first zero byte in memory order, and perhaps
    // in some later bytes too (never before it): exact wherever at most one
    // byte is marked. Little-endian words take the cheaper form, whose stray
    // marks only follow a true one. Value order, not memory order.
    static std::uint64_t firstZero(Block v) {
        if constexpr (kLittle) {
            return (v - kOnes) & ~v & kHigh;
        } else {
            return zeroBytes(v);
        }
    }

    // All ones in the bytes before the one marked byte (firstZero's marks),
    // in memory order; all ones everywhere with none.
    static std::uint64_t bytesBefore(std::uint64_t mark) {
        if constexpr (kLittle) {
            return (mark >> 7) - 1;
        } else {
            return (0 - (mark << 1)) - static_cast<std::uint64_t>(mark == 0);
        }
    }

    // A word that drops one byte at most: the bytes before it from the word,
    // the rest from the word one byte further on, chosen by a mask. Words
    // with more take storeKept's form.
    template <bool dropCr, unsigned char from, unsigned char to>
    LNMAP_BLOCK_STEP static unsigned char* dropBlock(unsigned char* out, const unsigned char* in,
                                                     const unsigned char* before) {
        const Block v = load(in);
        const Block next = load(in + 1);
        // Zero bytes where the word drops one.
        const Block pairs =
            dropCr ? (v ^ (kOnes * CR)) | (next ^ (kOnes * LF)) : (v ^ (kOnes * LF)) | (load(before) ^ (kOnes * CR));
        const std::uint64_t drops = firstZero(pairs);
        if (several(drops)) [[unlikely]]
            return slowDrop<Words, from, to>(out, in, inMemoryOrder(zeroBytes(pairs)));
        const std::uint64_t keep = bytesBefore(drops);
        store(out, kept<Words, from, to>((v & keep) | (next & ~keep)));
        // keep reaches the last byte only when nothing was dropped.
        return out + 7 + static_cast<std::ptrdiff_t>(kLittle ? keep >> 63 : keep & 1);
    }

    // A word with one line end at most, stored twice: as it is (with CR in
    // the line end's place), then from the line end on, one place further and
    // starting with LF; with none the second store is scratch past the
    // output. Words with more take storeSpread's form.
    template <unsigned char first>
    LNMAP_BLOCK_STEP static unsigned char* spreadBlock(unsigned char* out, const unsigned char* in, unsigned char*) {
        const Block v = load(in);
        const std::uint64_t ends = firstZero(v ^ (kOnes * first));
        if (several(ends)) [[unlikely]]
            return slowSpread<Words, first>(out, in, marks(v, first));
        // The line end's place, 8 with none.
        const std::uint64_t last = kLittle ? std::uint64_t{0x80} << 56 : 0x80;
        const int bits = kLittle ? std::countr_zero(ends | last) : std::countl_zero(ends | last);
        const std::ptrdiff_t at = (bits >> 3) + static_cast<std::ptrdiff_t>(ends == 0);
        if constexpr (first == LF) {
            store(out, v ^ (ends >> 7) * (LF ^ CR));
            store(out + at + 1, load(in + at));
        } else {
            store(out, v);
            store(out + at + 1, firstXor(load(in + at), CR ^ LF));
        }
        return afterOneSpread<Words>(out, at);
    }
};

// UTF-16 units, 4 a word, compared all at once: a lane is zero where its
// top bit is left set by the exact test below (no carry between lanes),
// its marks taken in memory order.
struct WordUnits {
    using Block = std::uint64_t;
    static constexpr std::ptrdiff_t kBytes = 8;
    static constexpr int kMarkBits = 16;
    static Block load(const unsigned char* p) { return Words::load(p); }
    static void store(unsigned char* p, Block word) { Words::store(p, word); }
    static std::uint64_t marks(Block word, std::uint16_t lane) {
        constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFULL;
        const std::uint64_t t = word ^ (lane * 0x0001000100010001ULL);
        const std::uint64_t zero = ~(((t & kLow15) + kLow15) | t) & ~kLow15;
        // Little-endian: unit i's top bit is bit 16i + 15; big-endian, the
        // bytes swapped put the unit first in memory at the lowest place.
        if constexpr (kLittle) {
            return zero >> 15;
        } else {
            return __builtin_bswap64(zero) >> 7;
        }
    }
};

}  // namespace

// Every processor, either byte order.
Family portableFamily() {
    return {always,
            kernelSetOf<GenericLoops<Words>>(),
            copyRunWords,
            pairRuleKernelSetOf<GenericLoops<Words>>(),
            units16Loop<WordUnits>,
            blankBeforeLineEnd<Words>,
            blankBeforeLineEnd16<WordUnits>};
}

}  // namespace lnmap::kernels
