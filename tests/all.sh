#!/usr/bin/env bash
# Builds and runs every test: the suite with the vector kernels, the suite with
# the portable copy loop, and the differential fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset test
cmake --workflow --preset plain
fuzz/run.sh "${LNMAP_FUZZ_SECONDS:-30}"
