#!/usr/bin/env bash
# Builds the fuzz targets (vector and portable builds) and runs each for a
# bounded time: the filter's differential target from the committed corpus,
# the block converter's, the UTF-16 converter's, the trailing blanks' and
# the UTF-8 check's from nothing.
# Usage: fuzz/run.sh [SECONDS_EACH]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
for preset in fuzz fuzz-portable; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  for target in differential converter utf16 blanks utf8; do
    found=$(mktemp -d)
    corpus=()
    [ "$target" = differential ] && corpus=(fuzz/corpus)
    echo "== $preset $target: ${seconds}s"
    status=0
    "build/$preset/fuzz/lnmap_${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/$preset/$target-" "$found" "${corpus[@]}" > "build/$preset/$target.log" 2>&1 || status=$?
    grep -E 'stat::number_of_executed_units|ERROR|difference|SUMMARY' "build/$preset/$target.log" || true
    rm -rf "$found"
    if [ "$status" -ne 0 ]; then
      tail -n 40 "build/$preset/$target.log" >&2
      echo "fuzz target $target ($preset) failed" >&2
      exit 1
    fi
  done
done
