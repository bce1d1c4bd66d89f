#!/usr/bin/env bash
# Builds and runs every test: the suite with the vector kernels (gcc), with
# the portable copy loop only, and under AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang); the static checks; installing and packaging (lintian);
# a bare build and a reproducible one; the README's recipes; lnmap.exe under
# Wine; and the differential fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset test
cmake --workflow --preset plain
cmake --workflow --preset sanitize
tests/lint.sh
tests/package.sh
tests/build.sh
tests/recipes.sh build/release/lnmap
tests/windows.sh
fuzz/run.sh "${LNMAP_FUZZ_SECONDS:-60}"
