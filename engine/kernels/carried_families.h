// The processor families this build carries, from the compiler's target and
// the build's settings: each family's build condition stated once, for the
// kernels, the run copiers and the tests alike. Whether the processor that
// runs the program offers a family is asked when it starts (choose.cpp).
#pragma once

// x86-64, where SSE2 is part of every processor: the sse2, avx2 and avx512
// families (each compiled for its own level by target attributes) and the
// SSE2 run copier.
#if !defined(LNMAP_PORTABLE) && defined(__x86_64__)
#define LNMAP_HAVE_X86_KERNELS 1
#endif

// Little-endian aarch64, where Advanced SIMD is part of every processor.
#if !defined(LNMAP_PORTABLE) && defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LNMAP_HAVE_NEON 1
#endif
