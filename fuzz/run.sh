#!/usr/bin/env bash
# Builds the differential fuzz target (vector and portable builds) and runs each
# for a bounded time, starting from the committed corpus.
# Usage: fuzz/run.sh [SECONDS_EACH]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
for preset in fuzz fuzz-portable; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  found=$(mktemp -d)
  echo "== $preset: ${seconds}s from fuzz/corpus"
  status=0
  "build/$preset/fuzz/lnmap_differential_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/$preset/" "$found" fuzz/corpus > "build/$preset/fuzz.log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|ERROR|difference|SUMMARY' "build/$preset/fuzz.log" || true
  rm -rf "$found"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "build/$preset/fuzz.log" >&2
    echo "fuzz target $preset failed" >&2
    exit 1
  fi
done
