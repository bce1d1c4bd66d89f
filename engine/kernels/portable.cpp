// The portable level: kernels in 64-bit words, for every processor and
// either byte order: a word is checked for NUL and line ends with a few integer
// operations, and rewritten with masks and shifts rather than a branch on
// where its line ends are.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "families.h"

namespace lnmap::kernels {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr bool kLittle = std::endian::native == std::endian::little;

inline std::uint64_t load(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

inline void store(unsigned char* p, std::uint64_t word) { std::memcpy(p, &word, 8); }

// Whether any byte is zero (exact as a whole, though not byte by byte).
inline std::uint64_t anyZero(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }

// The high bit of each byte set exactly where that byte is zero: no carry
// crosses bytes, so the answer holds for every byte.
inline std::uint64_t zeroBytes(std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & kHigh; }

inline std::uint64_t bytesEqual(std::uint64_t v, unsigned char b) { return zeroBytes(v ^ (kOnes * b)); }

// Marks (high bits) turned into 1 in each marked byte, times value.
inline std::uint64_t spreadMarks(std::uint64_t marks, unsigned char value) { return (marks >> 7) * value; }

// Whether the byte at place i (in memory order) of a word is marked.
inline bool marked(std::uint64_t marks, unsigned i) { return (marks >> (kLittle ? 8 * i + 7 : 63 - 8 * i) & 1) != 0; }

// The word seen one byte later in memory: each byte takes the place of the
// one after it, and `first` takes the place of the first.
inline std::uint64_t oneByteLater(std::uint64_t w, unsigned char first) {
    if constexpr (kLittle) return w << 8 | first;
    return w >> 8 | std::uint64_t{first} << 56;
}

inline unsigned char lastByte(std::uint64_t w) { return static_cast<unsigned char>(kLittle ? w >> 56 : w & 0xFF); }

// Copy and replace, 32 bytes a block: output runs in step with input, and
// a block is rewritten without a branch on its bytes.
template <bool replace, bool pairSource, unsigned char first, unsigned char target>
void inStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A pair split after the last block takes one byte more of each.
    constexpr Footprint kBlock = {32, 32, 32 + pairSource, 32 + pairSource};
    auto rewrite = [](std::uint64_t w) {
        if constexpr (replace) return w ^ spreadMarks(bytesEqual(w, first), first ^ target);
        return w;
    };
    for (std::ptrdiff_t n = stepsThatFit(inEnd - in, outEnd - out, kBlock); n > 0; --n) {
        std::uint64_t w0 = load(in), w1 = load(in + 8), w2 = load(in + 16), w3 = load(in + 24);
        if ((anyZero(w0) | anyZero(w1) | anyZero(w2) | anyZero(w3)) != 0) break;
        store(out, rewrite(w0));
        store(out + 8, rewrite(w1));
        store(out + 16, rewrite(w2));
        store(out + 24, rewrite(w3));
        in += 32;
        out += 32;
    }
    if constexpr (pairSource) {
        // Finish a pair whose LF is the next byte.
        if (in != run.in && in[-1] == CR && in[0] == LF) *out++ = *in++;
    }
    run.in = in;
    run.out = out;
}

// The high bit set in the first zero byte in memory order, and perhaps in
// some later bytes too (never before it): exact wherever at most one byte is
// marked. Little-endian words take the cheaper form, whose stray marks only
// follow a true one.
inline std::uint64_t firstZero(std::uint64_t v) {
    if constexpr (kLittle) return (v - kOnes) & ~v & kHigh;
    return zeroBytes(v);
}

// The place (0 to 7) in memory order of the first marked byte; 8 with none.
// The last byte's mark is always set for the count, so that no compiler
// needs a branch for a word without marks.
inline std::ptrdiff_t placeOf(std::uint64_t marks) {
    const std::uint64_t last = kLittle ? std::uint64_t{0x80} << 56 : 0x80;
    const int bits = kLittle ? std::countr_zero(marks | last) : std::countl_zero(marks | last);
    return (bits >> 3) + static_cast<std::ptrdiff_t>(marks == 0);
}

// Nonzero where a word holds a NUL or more than one marked byte: then it
// cannot take the word-at-once path.
inline std::uint64_t unusual(std::uint64_t w, std::uint64_t marks) { return anyZero(w) | (marks & (marks - 1)); }

// Drop and spread go four words at a time, checked for NUL and for more than
// one line end once per group: nearly every group passes, and its words are
// rewritten with no branch on where their line ends are. A group that fails
// goes word by word, and a word with two or more line ends byte by byte.

// CR LF to one byte: each pair loses its CR (dropCr) or its LF. The zero
// bytes of the answer mark the bytes a word drops; before is the byte before
// the word.
template <bool dropCr>
inline std::uint64_t dropPairs(const unsigned char* in, std::uint64_t w, unsigned char before) {
    if constexpr (dropCr) return (w ^ (kOnes * CR)) | (load(in + 1) ^ (kOnes * LF));
    return (w ^ (kOnes * LF)) | (oneByteLater(w, before) ^ (kOnes * CR));
}

// All ones in the bytes before the one marked byte, in memory order; all
// ones everywhere with none.
inline std::uint64_t bytesBefore(std::uint64_t mark) {
    if constexpr (kLittle) return (mark >> 7) - 1;
    return (0 - (mark << 1)) - static_cast<std::uint64_t>(mark == 0);
}

// A word that drops one byte at most: the bytes before it from the word, the
// rest from the word one byte further on, chosen by a mask. It reads 9 bytes
// and stores 8.
inline unsigned char* dropWord(unsigned char* out, const unsigned char* in, std::uint64_t w, std::uint64_t drops) {
    const std::uint64_t keep = bytesBefore(drops);
    store(out, (w & keep) | (load(in + 1) & ~keep));
    // keep reaches the last byte only when nothing was dropped.
    return out + 7 + static_cast<std::ptrdiff_t>(kLittle ? keep >> 63 : keep & 1);
}

// Any word of a drop run; false at a NUL, where the run stops.
template <bool dropCr>
inline bool dropAnyWord(const unsigned char*& in, unsigned char*& out, unsigned char& before) {
    const std::uint64_t w = load(in);
    if (anyZero(w) != 0) return false;
    const std::uint64_t pairs = dropPairs<dropCr>(in, w, before);
    const std::uint64_t drops = firstZero(pairs);
    if ((drops & (drops - 1)) == 0) {
        out = dropWord(out, in, w, drops);
    } else {
        countSlowBlock();
        const std::uint64_t exact = zeroBytes(pairs);
        for (unsigned i = 0; i < 8; ++i)
            if (!marked(exact, i)) *out++ = in[i];
    }
    before = lastByte(w);
    in += 8;
    return true;
}

template <bool dropCr>
void dropLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    unsigned char before = 0;  // 0 before the run: the byte there is not ours
    // A group reads 33 bytes and stores 32, a word 9 and 8; a pair split
    // after the last step takes one byte more of each.
    constexpr Footprint kGroup = {32, 32, 34, 33};
    constexpr Footprint kWord = {8, 8, 10, 9};
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kGroup)) > 0;) {
        for (; n > 0; --n) {
            const std::uint64_t w0 = load(in), w1 = load(in + 8), w2 = load(in + 16), w3 = load(in + 24);
            const std::uint64_t d0 = firstZero(dropPairs<dropCr>(in, w0, before));
            const std::uint64_t d1 = firstZero(dropPairs<dropCr>(in + 8, w1, lastByte(w0)));
            const std::uint64_t d2 = firstZero(dropPairs<dropCr>(in + 16, w2, lastByte(w1)));
            const std::uint64_t d3 = firstZero(dropPairs<dropCr>(in + 24, w3, lastByte(w2)));
            if ((unusual(w0, d0) | unusual(w1, d1) | unusual(w2, d2) | unusual(w3, d3)) != 0) [[unlikely]] {
                countSlowBlock();
                for (int k = 0; k < 4; ++k)
                    if (!dropAnyWord<dropCr>(in, out, before)) goto done;
                continue;
            }
            out = dropWord(out, in, w0, d0);
            out = dropWord(out, in + 8, w1, d1);
            out = dropWord(out, in + 16, w2, d2);
            out = dropWord(out, in + 24, w3, d3);
            before = lastByte(w3);
            in += 32;
        }
    }
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kWord)) > 0;)
        for (; n > 0; --n)
            if (!dropAnyWord<dropCr>(in, out, before)) goto done;
done:
    endDropRun<dropCr>(run, in, out);
}

// One byte to CR LF. A word with one line end at most is stored twice: as it
// is (with CR in the line end's place), then from the line end on, one place
// further and starting with LF; with none the second store is scratch past
// the output. It reads 16 bytes and stores up to 17.
template <unsigned char first>
inline unsigned char* spreadWord(unsigned char* out, const unsigned char* in, std::uint64_t w, std::uint64_t ends) {
    const std::ptrdiff_t at = placeOf(ends);
    if constexpr (first == LF) {
        store(out, w ^ spreadMarks(ends, LF ^ CR));
        store(out + at + 1, load(in + at));
    } else {
        store(out, w);
        // The line end's CR becomes the LF after the one stored above.
        store(out + at + 1, load(in + at) ^ (kLittle ? std::uint64_t{CR ^ LF} : std::uint64_t{CR ^ LF} << 56));
    }
    return out + 9 - (at >> 3);
}

// The line ends of a spread word, as firstZero marks them.
template <unsigned char first>
inline std::uint64_t endsOf(std::uint64_t w) {
    return firstZero(w ^ (kOnes * first));
}

// Any word of a spread run; false at a NUL, where the run stops.
template <unsigned char first>
inline bool spreadAnyWord(const unsigned char*& in, unsigned char*& out) {
    const std::uint64_t w = load(in);
    if (anyZero(w) != 0) return false;
    const std::uint64_t ends = endsOf<first>(w);
    if ((ends & (ends - 1)) == 0) {
        out = spreadWord<first>(out, in, w, ends);
    } else {
        countSlowBlock();
        const std::uint64_t exact = bytesEqual(w, first);
        for (unsigned i = 0; i < 8; ++i) {
            if (marked(exact, i)) {
                *out++ = CR;
                *out++ = LF;
            } else {
                *out++ = in[i];
            }
        }
    }
    in += 8;
    return true;
}

template <unsigned char first>
void spreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A group reads 40 bytes, stores up to 65 and makes up to 64; a word
    // reads 16, stores up to 17 and makes up to 16.
    constexpr Footprint kGroup = {32, 64, 40, 65};
    constexpr Footprint kWord = {8, 16, 16, 17};
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kGroup)) > 0;) {
        for (; n > 0; --n) {
            const std::uint64_t w0 = load(in), w1 = load(in + 8), w2 = load(in + 16), w3 = load(in + 24);
            const std::uint64_t e0 = endsOf<first>(w0), e1 = endsOf<first>(w1), e2 = endsOf<first>(w2),
                                e3 = endsOf<first>(w3);
            if ((unusual(w0, e0) | unusual(w1, e1) | unusual(w2, e2) | unusual(w3, e3)) != 0) [[unlikely]] {
                countSlowBlock();
                for (int k = 0; k < 4; ++k)
                    if (!spreadAnyWord<first>(in, out)) goto done;
                continue;
            }
            out = spreadWord<first>(out, in, w0, e0);
            out = spreadWord<first>(out, in + 8, w1, e1);
            out = spreadWord<first>(out, in + 16, w2, e2);
            out = spreadWord<first>(out, in + 24, w3, e3);
            in += 32;
        }
    }
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kWord)) > 0;)
        for (; n > 0; --n)
            if (!spreadAnyWord<first>(in, out)) goto done;
done:
    run.in = in;
    run.out = out;
}

struct Loops {
    template <bool replace, bool pairSource, unsigned char first, unsigned char target>
    static constexpr BulkKernel inStep = inStepLoop<replace, pairSource, first, target>;
    template <bool dropCr>
    static constexpr BulkKernel drop = dropLoop<dropCr>;
    template <unsigned char first>
    static constexpr BulkKernel spread = spreadLoop<first>;
};

}  // namespace

// Every processor, either byte order.
Family portableFamily() { return {always, kernelSetOf<Loops>()}; }

}  // namespace lnmap::kernels
