// Portable kernels in 64-bit words, for every processor and either byte
// order: a word is checked for NUL and line ends with a few integer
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

// All ones in the bytes before the one marked byte, in memory order; all
// ones everywhere with none.
inline std::uint64_t bytesBefore(std::uint64_t mark) {
    if constexpr (kLittle) return (mark >> 7) - 1;
    return (0 - (mark << 1)) - static_cast<std::uint64_t>(mark == 0);
}

// The word seen one byte later in memory: each byte takes the place of the
// one after it, and `first` takes the place of the first.
inline std::uint64_t oneByteLater(std::uint64_t w, unsigned char first) {
    if constexpr (kLittle) return w << 8 | first;
    return w >> 8 | std::uint64_t{first} << 56;
}

// The number of bytes in a mask of whole bytes (0 to 8), without a branch:
// the sum of their low bits gathered in the top byte.
inline std::ptrdiff_t bytesIn(std::uint64_t mask) {
    return static_cast<std::ptrdiff_t>(((mask & kOnes) * kOnes) >> 56);
}

// The 8 bytes from place at (0 to 7) of w on, the rest from the word after it.
inline std::uint64_t fromPlace(std::uint64_t w, std::uint64_t after, unsigned at) {
    const unsigned shift = 8 * at;
    if constexpr (kLittle) return w >> shift | (after << 1) << (63 - shift);
    return w << shift | (after >> 1) >> (63 - shift);
}

inline unsigned char lastByte(std::uint64_t w) { return static_cast<unsigned char>(kLittle ? w >> 56 : w & 0xFF); }

// Copy and replace, 32 bytes a block: output runs in step with input, and
// a block is rewritten without a branch on its bytes.
template <bool replace, bool pairSource, unsigned char first, unsigned char target>
void inStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A pair split after the last block takes one byte more of each.
    std::ptrdiff_t room = std::min(inEnd - in, outEnd - out) - static_cast<std::ptrdiff_t>(pairSource);
    auto rewrite = [](std::uint64_t w) {
        if constexpr (replace) return w ^ spreadMarks(bytesEqual(w, first), first ^ target);
        return w;
    };
    for (; room >= 32; room -= 32) {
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

// How many steps fit in the room left, when each takes inStep input bytes
// and makes at most outStep output bytes, and may load loadSize bytes and
// store storeSize bytes from where it starts.
inline std::ptrdiff_t stepsThatFit(std::ptrdiff_t inRoom, std::ptrdiff_t outRoom, std::ptrdiff_t inStep,
                                   std::ptrdiff_t outStep, std::ptrdiff_t loadSize, std::ptrdiff_t storeSize) {
    if (inRoom < loadSize || outRoom < storeSize) return 0;
    return std::min((inRoom - loadSize) / inStep, (outRoom - storeSize) / outStep) + 1;
}

// CR LF to one byte: each pair loses its CR (dropCr) or its LF. A word of 8
// input bytes with one byte to drop keeps the bytes before it from the word
// and the rest from the word one byte further on, chosen by a mask: no branch
// on where the line end is. Words with two or more take a byte-wise step.
template <bool dropCr>
void dropLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    unsigned char before = 0;  // the byte before the word; 0 before the run
    // A word reads 9 bytes and stores 8; a pair split after the last word
    // takes one byte more of each.
    bool nul = false;
    for (std::ptrdiff_t n; !nul && (n = stepsThatFit(inEnd - in, outEnd - out, 8, 8, 10, 9)) > 0;) {
        for (; n > 0; --n) {
            const std::uint64_t w = load(in);
            const std::uint64_t next = load(in + 1);
            std::uint64_t drops = 0;
            if constexpr (dropCr) {
                drops = zeroBytes((w ^ (kOnes * CR)) | (next ^ (kOnes * LF)));
            } else {
                drops = zeroBytes((w ^ (kOnes * LF)) | (oneByteLater(w, before) ^ (kOnes * CR)));
                before = lastByte(w);
            }
            if ((anyZero(w) | (drops & (drops - 1))) != 0) [[unlikely]] {
                nul = anyZero(w) != 0;
                if (nul) break;
                for (unsigned i = 0; i < 8; ++i)
                    if (!marked(drops, i)) *out++ = in[i];
                in += 8;
                continue;
            }
            const std::uint64_t keep = bytesBefore(drops);
            store(out, (w & keep) | (next & ~keep));
            // keep reaches the last byte only when nothing was dropped.
            out += 7 + static_cast<std::ptrdiff_t>(kLittle ? keep >> 63 : keep & 1);
            in += 8;
        }
    }
    endDropRun<dropCr>(run, in, out);
}

// One byte to CR LF. A word with one line end at most is stored twice: as it
// is (with CR in the line end's place), then from the line end on, one place
// further and starting with LF; with none the second store is scratch past
// the output. No branch on where the line end is; words with two or more
// take a byte-wise step.
template <unsigned char first>
void spreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A word reads 16 bytes and stores up to 17; it makes 16 bytes at most.
    bool nul = false;
    for (std::ptrdiff_t n; !nul && (n = stepsThatFit(inEnd - in, outEnd - out, 8, 16, 16, 17)) > 0;) {
        for (; n > 0; --n) {
            const std::uint64_t w = load(in);
            const std::uint64_t ends = bytesEqual(w, first);
            if ((anyZero(w) | (ends & (ends - 1))) != 0) [[unlikely]] {
                nul = anyZero(w) != 0;
                if (nul) break;
                for (unsigned i = 0; i < 8; ++i) {
                    if (marked(ends, i)) {
                        *out++ = CR;
                        *out++ = LF;
                    } else {
                        *out++ = in[i];
                    }
                }
                in += 8;
                continue;
            }
            // The line end's place, 8 with none: where the output goes on.
            const std::ptrdiff_t at = bytesIn(bytesBefore(ends));
            store(out, w ^ spreadMarks(ends, first ^ CR));
            // The 8 bytes from the line end on, taken from this word and the
            // next rather than loaded from where the line end is.
            std::uint64_t rest = fromPlace(w, load(in + 8), static_cast<unsigned>(at & 7));
            if constexpr (first != LF) rest ^= kLittle ? std::uint64_t{CR ^ LF} : std::uint64_t{CR ^ LF} << 56;
            store(out + at + 1, rest);
            out += 9 - (at >> 3);
            in += 8;
        }
    }
    run.in = in;
    run.out = out;
}

}  // namespace

BulkKernel wordsKernel(Conversion c) {
    // In the order of Shape.
    static constexpr KernelSet kernels = {
        inStepLoop<false, true, CR, CR>,
        dropLoop<true>,
        dropLoop<false>,
        spreadLoop<CR>,
        spreadLoop<LF>,
        inStepLoop<false, false, CR, CR>,
        inStepLoop<false, false, LF, LF>,
        inStepLoop<true, false, CR, LF>,
        inStepLoop<true, false, LF, CR>,
    };
    return kernels[shapeOf(c)];
}

}  // namespace lnmap::kernels
