#!/usr/bin/env bash
# Builds and runs every test: the suite with the vector kernels (gcc), with
# the portable kernels only, under AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang), and cross-built for aarch64, s390x and i686; the static checks; installing and packaging (lintian);
# a bare build and a reproducible one; the README's recipes; lnmap.exe under
# Wine; and the differential fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset test
cmake --workflow --preset plain
cmake --workflow --preset sanitize
# The same suite built by Debian's cross compilers and run under qemu-user:
# ARM64 with its NEON kernels, big-endian s390x and 32-bit x86 with the
# portable ones.
cmake --workflow --preset cross-aarch64
cmake --workflow --preset cross-s390x
cmake --workflow --preset cross-i686
tests/lint.sh
tests/package.sh
tests/build.sh
tests/recipes.sh build/release/lnmap
tests/windows.sh
fuzz/run.sh "${LNMAP_FUZZ_SECONDS:-60}"
