#!/usr/bin/env bash
# Builds the fuzz targets (vector and portable builds) and runs each for a
# bounded time: the filter's differential target from the committed corpus,
# the block converter's, the UTF-16 converter's, the trailing blanks', the
# UTF-8 check's, git's test for text's and git's whitespace classes' from
# nothing. The targets run side by side, as many at
# once as this run may use processors (nproc: its affinity mask).
# Usage: fuzz/run.sh [SECONDS_EACH]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
presets=(fuzz fuzz-portable)
targets=(differential converter utf16 blanks utf8 text whitespace)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# One target of one build, its log in the build folder.
run_one() {
  local preset=$1 target=$2 found corpus=()
  found=$(mktemp -d)
  [ "$target" = differential ] && corpus=(fuzz/corpus)
  local status=0
  "build/$preset/fuzz/lnmap_${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/$preset/$target-" "$found" "${corpus[@]}" > "build/$preset/$target.log" 2>&1 || status=$?
  rm -rf "$found"
  echo "$status" > "build/$preset/$target.status"
}

slots=$(nproc)
running=0
echo "== fuzzing ${#presets[@]} builds x ${#targets[@]} targets, ${seconds}s each, $slots at once"
for preset in "${presets[@]}"; do
  for target in "${targets[@]}"; do
    if [ "$running" -ge "$slots" ]; then
      wait -n
      running=$((running - 1))
    fi
    rm -f "build/$preset/$target.status"
    run_one "$preset" "$target" &
    running=$((running + 1))
  done
done
wait

failed=0
for preset in "${presets[@]}"; do
  for target in "${targets[@]}"; do
    echo "== $preset $target: ${seconds}s"
    grep -E 'stat::number_of_executed_units|ERROR|difference|SUMMARY' "build/$preset/$target.log" || true
    status=$(cat "build/$preset/$target.status" 2>/dev/null || echo "no status")
    if [ "$status" != 0 ]; then
      tail -n 40 "build/$preset/$target.log" >&2
      echo "fuzz target $target ($preset) failed: $status" >&2
      failed=1
    fi
  done
done
exit "$failed"
