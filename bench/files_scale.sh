#!/usr/bin/env bash
# Peak memory and open descriptors of lnmap-files converting trees of
# growing size (generated CR LF trees, a hundred files a folder), at the
# default descriptor limit and under a low one: what it holds should grow
# with its jobs, not with the number of files. Descriptors are sampled from
# /proc every few milliseconds, so the peak shown is a lower bound.
#
# Usage: bench/files_scale.sh [FILES...]   (default: 10000 100000 1000000)
# Environment: LNMAP_BENCH_DIR (default /tmp/lnmap-files-bench), LIMIT (the
#   low limit, default 256).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${LNMAP_BENCH_DIR:-/tmp/lnmap-files-bench}
low=${LIMIT:-256}
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --preset test >/dev/null
cmake --build --preset test --target lnmap_make_tree >/dev/null
lf=$PWD/build/release/lnmap-files
mkdir -p "$dir"

# Runs lnmap-files with a limit; prints its status, peak RSS, the most
# descriptors seen open, and seconds.
measure() {
  local limit=$1
  shift
  local out=$dir/scale.time
  ( ulimit -n "$limit"; exec /usr/bin/time -f '%M %e' -o "$out" "$lf" "$@" ) >/dev/null 2>"$dir/scale.err" &
  local pid=$! most=0 n child
  while kill -0 "$pid" 2>/dev/null; do
    child=$(pgrep -P "$pid" -x lnmap-files || true)
    if [ -n "$child" ]; then
      n=$(ls "/proc/$child/fd" 2>/dev/null | wc -l)
      [ "$n" -gt "$most" ] && most=$n
    fi
    sleep 0.005
  done
  local status=0
  wait "$pid" || status=$?
  read -r rss seconds < "$out"
  printf '%s %s KiB %s fds %s s' "$status" "$rss" "$most" "$seconds"
}

printf '%-9s %-7s %-32s %-32s\n' files limit 'to LF: status, RSS, fds, time' 'back to CR LF'
for files in "${@:-10000 100000 1000000}"; do
  for n in $files; do
    tree=$dir/scale-$n
    [ -d "$tree" ] || build/test/bench/lnmap_make_tree "$tree" "$n" $((n / 100)) 1 dos
    for limit in "$(ulimit -Hn)" "$low"; do
      printf '%-9s %-7s %-32s ' "$n" "$limit" "$(measure "$limit" -t unix -r "$tree")"
      printf '%-32s\n' "$(measure "$limit" -t dos -r "$tree")"
      [ -s "$dir/scale.err" ] && head -3 "$dir/scale.err"
    done
  done
done
