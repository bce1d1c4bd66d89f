// Copying a run of ordinary bytes: everything up to the first NUL or the first
// byte of the source line end, where no block kernel can go (near the ends of
// the halves, around NUL bytes). It comes in a portable form (eight bytes at
// a time in a 64-bit word) and a vector form; the kernel level chosen picks
// one, and tests hold them all to the same answers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/block_calls.h"
#include "engine/kernels/carried_families.h"
#include "engine/kernels/words.h"

#if LNMAP_HAVE_X86_KERNELS
#include <emmintrin.h>
#endif

namespace lnmap {

// Every copyRun form copies bytes from src to dst, at most `limit` of them,
// and stops before the first byte that is 0 or equal to `stop`; it returns the
// number copied. It may load up to `readable` bytes from src (readable >= limit)
// and store up to `writable` bytes at dst (writable >= limit): bytes stored
// past the returned count are scratch.

inline std::size_t copyRunBytewise(const unsigned char* src, std::size_t limit, unsigned char* dst,
                                   unsigned char stop) {
    std::size_t i = 0;
    for (; i < limit; ++i) {
        unsigned char b = src[i];
        if (b == 0 || b == stop) break;
        dst[i] = b;
    }
    return i;
}

inline std::size_t copyRunWords(const unsigned char* src, std::size_t limit, std::size_t readable, unsigned char* dst,
                                std::size_t writable, unsigned char stop) {
    const std::uint64_t stops = words::everyByte(stop);
    std::size_t i = 0;
    while (i + 8 <= readable && i + 8 <= writable) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        std::uint64_t hits = words::zeroBytes(word) | words::zeroBytes(word ^ stops);
        std::memcpy(dst + i, &word, 8);
        std::size_t at = 8;
        if (hits != 0) {
            int bit = std::endian::native == std::endian::little ? std::countr_zero(hits) : std::countl_zero(hits);
            at = static_cast<std::size_t>(bit) / 8;
        }
        if (i + at >= limit) return limit;
        if (at < 8) return i + at;
        i += 8;
    }
    return i + copyRunBytewise(src + i, limit - i, dst + i, stop);
}

#if LNMAP_HAVE_X86_KERNELS
inline std::size_t copyRunSse2(const unsigned char* src, std::size_t limit, std::size_t readable, unsigned char* dst,
                               std::size_t writable, unsigned char stop) {
    const __m128i zeros = _mm_setzero_si128();
    const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
    std::size_t i = 0;
    while (i + 16 <= readable && i + 16 <= writable) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        auto hits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zeros), _mm_cmpeq_epi8(v, stops))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        if (limit - i < 16) hits |= 1U << (limit - i);
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
        i += 16;
    }
    return i + copyRunBytewise(src + i, limit - i, dst + i, stop);
}
#endif

}  // namespace lnmap
