#!/usr/bin/env bash
# Times lnmap against the I/O floor (dd moving the same bytes in 32000-byte
# blocks) and tr, side by side in one hyperfine run, on a generated text of
# realistic lines in each line-end convention, and prints a table of medians.
#
# Usage: bench/run.sh [SIZE_MIB]      (default 256; needs hyperfine)
# Environment: RUNS (default 15), LNMAP_BENCH_DIR (default /tmp/lnmap-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-256}
runs=${RUNS:-15}
dir=${LNMAP_BENCH_DIR:-/tmp/lnmap-bench}
command -v hyperfine >/dev/null || { echo "bench/run.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

cmake --workflow --preset release >/dev/null
cmake --preset test >/dev/null
cmake --build --preset test --target lnmap_make_corpus >/dev/null
lnmap=$PWD/build/release/lnmap
mkdir -p "$dir"
for c in mac dos unix; do
  file="$dir/$c-$size.txt"
  [ -s "$file" ] || build/test/bench/lnmap_make_corpus "$c" "$size" > "$file"
done
bytes=$(stat -c %s "$dir/unix-$size.txt")

names=("floor: dd bs=32000")
commands=("dd if=$dir/unix-$size.txt of=/dev/null bs=32000 status=none")
for f in mac dos unix; do
  for t in mac dos unix; do
    names+=("lnmap $f -> $t")
    commands+=("$lnmap -f$f -t$t < $dir/$f-$size.txt > /dev/null")
  done
done
names+=("tr -d CR (dos -> unix)")
commands+=("tr -d '\\r' < $dir/dos-$size.txt > /dev/null")
# The floor again at the end: the machine's speed drifts, so the faster of the
# two floor medians is the one every ratio is taken against.
names+=("floor again")
commands+=("${commands[0]}")

csv=$(mktemp)
hyperfine --warmup 2 --runs "$runs" --export-csv "$csv" "${commands[@]}" >/dev/null
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $size MiB per file, $runs runs each"
echo
printf '| %-26s | %10s | %6s | %15s |\n' "command" "median ms" "GB/s" "times the floor"
printf '|%s|%s|%s|%s|\n' "----------------------------" "------------" "--------" "-----------------"
awk -F, -v bytes="$bytes" -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { n = split(names, label, "\n") }
  NR > 1 { median[NR - 1] = $4; rows = NR - 1 }
  END {
    floor = median[1] < median[rows] ? median[1] : median[rows]
    for (i = 1; i <= rows; i++)
      printf "| %-26s | %10.1f | %6.2f | %15.2f |\n", label[i], median[i] * 1000, bytes / median[i] / 1e9, median[i] / floor
  }
' "$csv"
rm -f "$csv"
