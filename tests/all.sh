#!/usr/bin/env bash
# Builds and runs every test: the suite with the vector kernels (gcc), with
# the portable kernels only, under AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang), lnmap-files' tests with its POSIX fallbacks, and
# cross-built for aarch64, s390x and i686; the static
# checks; installing and packaging (CPack, and the Debian source package with
# lintian and autopkgtest);
# a bare build and a reproducible one; the README's recipes; lnmap.exe under
# Wine; and the differential fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")/.."
# As many tests at once as there are cores.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# Runs one stage and says how long it took.
stage() {
  local start=$SECONDS
  "$@"
  echo "== stage took $((SECONDS - start)) s: $*"
}
# Each suite, and the kernel levels it exercised and lacked.
suite() {
  stage cmake --workflow --preset "$1"
  ctest --test-dir "build/$1" -R '^KernelLevels\.' --verbose 2>&1 | sed -n "s/^[0-9]*: kernel levels/$1: kernel levels/p"
}
suite test
suite portable
suite sanitize
# lnmap-files with the POSIX ways in place of its Linux-only calls, so that
# they can't rot.
stage cmake --workflow --preset fallbacks
# The same suite built by Debian's cross compilers and run under qemu-user:
# ARM64 with its NEON kernels, big-endian s390x and 32-bit x86 with the
# portable ones.
suite cross-aarch64
suite cross-s390x
suite cross-i686
stage tests/lint.sh
stage tests/package.sh
stage tests/debian.sh
stage tests/build.sh
stage tests/recipes.sh build/release/lnmap
stage tests/windows.sh
stage fuzz/run.sh "${LNMAP_FUZZ_SECONDS:-60}"
