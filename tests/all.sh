#!/usr/bin/env bash
# Builds and runs every test: the suite with the vector kernels (gcc), with
# the portable kernels only, under AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang), lnmap-files' tests with its POSIX fallbacks, and
# cross-built for aarch64, s390x and i686; the static
# checks; installing and packaging (CPack, and the Debian source package with
# lintian and autopkgtest);
# a bare build and a reproducible one; the README's recipes; lnmap.exe under
# Wine; and the differential fuzz targets for a while.
#
# Every stage uses as many processors as this run may (nproc: the affinity
# mask), and is timed; the table of stages closes the run. The run keeps to
# a budget (LNMAP_CI_BUDGET seconds, default 85 minutes, under CI's own
# limit of 90): a stage that would pass it, or that takes more than a third
# of it, is stopped and fails the run with a message saying so. The fuzz
# stage, last, takes LNMAP_FUZZ_SECONDS a target (default 60), fewer where
# less time is left.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
budget=${LNMAP_CI_BUDGET:-5100}
deadline=$((SECONDS + budget))
table=()

print_table() {
  echo "== stages ($jobs processors):"
  printf '%s\n' "${table[@]}"
  echo "== total: ${SECONDS} s of a budget of ${budget} s"
}

# Runs one stage and says how long it took.
stage() {
  local start=$SECONDS left=$((deadline - SECONDS)) cap=$((budget / 3)) status=0
  [ "$left" -lt "$cap" ] && cap=$left
  if [ "$cap" -le 0 ]; then
    print_table
    echo "CI budget: ${budget} s spent before the stage: $*" >&2
    exit 1
  fi
  timeout -k 30 "$cap" "$@" || status=$?
  table+=("$((SECONDS - start)) s	$*")
  echo "== stage took $((SECONDS - start)) s: $*"
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    print_table
    echo "CI budget: the stage '$*' was stopped after $((SECONDS - start)) s: it would pass the run's budget" \
      "of ${budget} s (a stage may take at most a third of it)" >&2
    exit 1
  fi
  if [ "$status" != 0 ]; then
    print_table
    echo "stage failed with status $status: $*" >&2
    exit "$status"
  fi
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

# Fuzzing: twelve targets, as many at once as there are processors. Each gets
# its seconds, or an even share of what the budget leaves after a margin
# for building them (at least 10 s each).
fuzz_seconds=${LNMAP_FUZZ_SECONDS:-60}
rounds=$(((12 + jobs - 1) / jobs))
share=$(((deadline - SECONDS - 600) / rounds))
[ "$share" -lt "$fuzz_seconds" ] && fuzz_seconds=$share
[ "$fuzz_seconds" -lt 10 ] && fuzz_seconds=10
stage fuzz/run.sh "$fuzz_seconds"
print_table
