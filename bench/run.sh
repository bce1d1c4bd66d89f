#!/usr/bin/env bash
# Times lnmap against the I/O floor (dd moving the same bytes in 32000-byte
# blocks) and tr, side by side in one hyperfine run, on a generated text of
# realistic lines in each line-end convention, and prints a table of medians.
# Each conversion is timed with the vector build (the best level the
# processor offers), with the build capped at AVX2 where the processor has
# AVX-512, and with the portable build (64-bit words).
#
# Usage: bench/run.sh [SIZE_MIB]      (default 256; needs hyperfine)
# Environment: RUNS (default 15), LNMAP_BENCH_DIR (default /tmp/lnmap-bench),
#   BUILDS (default "vector avx2 portable"; avx2 is left out without AVX-512).
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-256}
runs=${RUNS:-15}
dir=${LNMAP_BENCH_DIR:-/tmp/lnmap-bench}
command -v hyperfine >/dev/null || { echo "bench/run.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

builds=${BUILDS:-vector avx2 portable}
grep -qw avx512_vbmi2 /proc/cpuinfo || builds=${builds//avx2/}
declare -A binary=([vector]=build/release/lnmap [avx2]=build/release-avx2/lnmap [portable]=build/release-plain/lnmap)
declare -A preset=([vector]=release [avx2]=release-avx2 [portable]=release-plain)
for b in $builds; do cmake --workflow --preset "${preset[$b]}" >/dev/null; done
cmake --preset test >/dev/null
cmake --build --preset test --target lnmap_make_corpus >/dev/null
mkdir -p "$dir"
for c in mac dos unix; do
  file="$dir/$c-$size.txt"
  [ -s "$file" ] || build/test/bench/lnmap_make_corpus "$c" "$size" > "$file"
done
bytes=$(stat -c %s "$dir/unix-$size.txt")

names=("floor: dd bs=32000")
commands=("dd if=$dir/unix-$size.txt of=/dev/null bs=32000 status=none")
for b in $builds; do
  for f in mac dos unix; do
    for t in mac dos unix; do
      names+=("$b $f -> $t")
      commands+=("$PWD/${binary[$b]} -f$f -t$t < $dir/$f-$size.txt > /dev/null 2>&1")
    done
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
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $size MiB per file, $runs runs each, builds: $builds"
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
