// What the kernel files of each processor family offer the chooser, and the
// few pieces they share. Kernels know line ends only as bytes.
#pragma once

#include <array>

#include "bulk.h"

#if !defined(LNMAP_PLAIN) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LNMAP_HAVE_X86_KERNELS 1
#endif
#if !defined(LNMAP_PLAIN) && defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LNMAP_HAVE_NEON 1
#endif

namespace lnmap::kernels {

inline constexpr unsigned char CR = 0x0D;
inline constexpr unsigned char LF = 0x0A;

// A conversion as bytes: a one-byte line end (CR or LF), or the pair CR LF.
struct Conversion {
    unsigned char from;  // the one byte, or CR for the pair
    bool fromPair;
    unsigned char to;
    bool toPair;
};

// The ways a conversion goes; each family keeps one kernel for each, in this order.
enum Shape : unsigned {
    kCopyPair,       // CR LF to CR LF
    kDropCr,         // CR LF to LF
    kDropLf,         // CR LF to CR
    kSpreadCr,       // CR to CR LF
    kSpreadLf,       // LF to CR LF
    kCopyCr,         // CR to CR
    kCopyLf,         // LF to LF
    kReplaceCrByLf,  // CR to LF
    kReplaceLfByCr,  // LF to CR
    kShapes
};
using KernelSet = std::array<BulkKernel, kShapes>;

inline Shape shapeOf(Conversion c) {
    if (c.fromPair && c.toPair) return kCopyPair;
    if (c.fromPair) return c.to == LF ? kDropCr : kDropLf;
    if (c.toPair) return c.from == CR ? kSpreadCr : kSpreadLf;
    if (c.from == c.to) return c.from == CR ? kCopyCr : kCopyLf;
    return c.from == CR ? kReplaceCrByLf : kReplaceLfByCr;
}

BulkKernel wordsKernel(Conversion c);

#if LNMAP_HAVE_X86_KERNELS
// Whether the processor and the operating system support the level's instructions.
bool avx2Offered();
bool avx512Offered();
BulkKernel avx2Kernel(Conversion c);
// nullptr where the AVX2 kernel serves this level too.
BulkKernel avx512Kernel(Conversion c);
#endif

#if LNMAP_HAVE_NEON
BulkKernel neonKernel(Conversion c);
#endif

// Ends a CR LF drop run where its blocks stopped, first finishing a pair whose
// CR ended the last block and whose LF is the next byte: kept (dropCr), or
// dropped. The caller keeps one input and one output byte of room for it.
template <bool dropCr>
inline void endDropRun(BulkRun& run, const unsigned char* in, unsigned char* out) {
    if (in != run.in && in[-1] == CR && in[0] == LF) {
        if constexpr (dropCr) *out++ = *in;
        ++in;
    }
    run.in = in;
    run.out = out;
}

}  // namespace lnmap::kernels
