#!/usr/bin/env bash
# Times lnmap against the I/O floor (dd moving the same bytes in 32000-byte
# blocks) and tr, alternated round by round with hyperfine, on a generated text of
# realistic lines in each line-end convention, and prints a table of medians.
# Each conversion is timed at every kernel level this processor offers (the
# list in engine/kernels/levels.h, as the test suite reports it), each from a
# release build capped at that level.
#
# Usage: bench/run.sh [SIZE_MIB]      (default 256; needs hyperfine)
# Environment: RUNS (rounds, default 15), LNMAP_BENCH_DIR (default /tmp/lnmap-bench),
#   LEVELS (default: every level offered here but none, best first).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/rounds.sh
size=${1:-256}
runs=${RUNS:-15}
dir=${LNMAP_BENCH_DIR:-/tmp/lnmap-bench}
command -v hyperfine >/dev/null || { echo "bench/run.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

cmake --preset test >/dev/null
cmake --build --preset test --target lnmap_make_corpus lnmap_tests >/dev/null
offered=$(build/test/tests/lnmap_tests --gtest_filter='KernelLevels.*' | sed -n 's/^kernel levels exercised: //p')
levels=${LEVELS:-${offered% none}}
declare -A binary
for level in $levels; do
  cmake --preset release -B "build/bench-$level" -DLNMAP_HIGHEST_LEVEL="$level" >/dev/null
  cmake --build "build/bench-$level" >/dev/null
  binary[$level]=build/bench-$level/lnmap
done
mkdir -p "$dir"
for c in mac dos unix; do
  file="$dir/$c-$size.txt"
  [ -s "$file" ] || build/test/bench/lnmap_make_corpus "$c" "$size" > "$file"
done
bytes=$(stat -c %s "$dir/unix-$size.txt")

# The floor is taken for each source file: how fast the same bytes come from
# the page cache differs from file to file (how the cache holds each one), by
# 15% on one machine. Each row's ratio is against the floor of its own input.
names=() commands=() source=()
floorRow() {
  names+=("floor: dd $1 file")
  commands+=("dd if=$dir/$1-$size.txt of=/dev/null bs=32000 status=none")
  source+=("$1")
}
for f in mac dos unix; do floorRow "$f"; done
for b in $levels; do
  for f in mac dos unix; do
    for t in mac dos unix; do
      names+=("$b $f -> $t")
      commands+=("$PWD/${binary[$b]} -f$f -t$t < $dir/$f-$size.txt > /dev/null 2>&1")
      source+=("$f")
    done
  done
done
names+=("tr -d CR (dos -> unix)")
commands+=("tr -d '\\r' < $dir/dos-$size.txt > /dev/null")
source+=(dos)
# The floors again at the end: the faster of a file's two floor medians is
# the one its rows are taken against.
for f in mac dos unix; do floorRow "$f"; done

medians=$(median_rounds "$runs" "${commands[@]}")
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $size MiB per file, $runs rounds, levels: $levels"
echo
printf '| %-26s | %10s | %6s | %15s |\n' "command" "median ms" "GB/s" "times the floor"
printf '|%s|%s|%s|%s|\n' "----------------------------" "------------" "--------" "-----------------"
awk -v bytes="$bytes" -v names="$(printf '%s\n' "${names[@]}")" -v sources="${source[*]}" '
  BEGIN { split(names, label, "\n"); split(sources, from, " ") }
  { median[NR] = $1 }
  END {
    for (i = 1; i <= NR; i++)
      if (label[i] ~ /^floor/ && (!(from[i] in floor) || median[i] < floor[from[i]])) floor[from[i]] = median[i]
    for (i = 1; i <= NR; i++)
      printf "| %-26s | %10.1f | %6.2f | %15.2f |\n", label[i], median[i] * 1000, bytes / median[i] / 1e9, median[i] / floor[from[i]]
  }
' <<< "$medians"
