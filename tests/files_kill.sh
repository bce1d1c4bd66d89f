#!/usr/bin/env bash
# Kills lnmap-files at random moments while it converts a tree, many times
# over, and checks that every file is then byte for byte its old content or
# its new one. kill -9 may leave temporary files (.lnmap-files-*) but never a
# torn file; a caught SIGTERM must leave no temporary file either.
# Usage: tests/files_kill.sh LNMAP_FILES LNMAP [KILLS]
set -euo pipefail
files=$1
lnmap=$2
kills=${3:-40}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The tree: 400 files in 40 folders, most small, every twentieth 2 to 4 MB,
# so that kills land while files are read, written, flushed and renamed.
mkdir -p "$dir/old" "$dir/new"
for d in $(seq 1 40); do
  mkdir -p "$dir/old/d$d" "$dir/new/d$d"
  for f in $(seq 1 10); do
    n=$(( (d * 10 + f) % 20 == 0 ? 2000000 + RANDOM * 60 : 200 + RANDOM % 20000 ))
    head -c "$n" /dev/urandom | base64 -w 60 | sed 's/$/\r/' > "$dir/old/d$d/f$f.txt"
    "$lnmap" -fdos -tunix < "$dir/old/d$d/f$f.txt" > "$dir/new/d$d/f$f.txt" 2>/dev/null
  done
done
# How long a whole run takes, for the range of moments to kill in.
cp -a "$dir/old" "$dir/work"
start=$(date +%s%N)
"$files" -fdos -tunix -r "$dir/work"
whole=$(( ($(date +%s%N) - start) / 1000000 + 1 ))
cmp -s <(cd "$dir/work" && find . -type f -exec cat {} +) <(cd "$dir/new" && find . -type f -exec cat {} +) ||
  { echo "a whole run did not give the new content" >&2; exit 1; }

oldFiles=0 newFiles=0 midRun=0 leftBehind=0 caught=0
for k in $(seq 1 "$kills"); do
  rm -rf "$dir/work"
  cp -a "$dir/old" "$dir/work"
  signal=KILL
  [ $((k % 4)) -eq 0 ] && signal=TERM
  # Every other run in small batches, so that kills land among renames.
  batch=4096
  [ $((k % 2)) -eq 0 ] && batch=8
  "$files" -fdos -tunix -r --batch="$batch" "$dir/work" 2>/dev/null &
  pid=$!
  sleep "$(awk -v ms=$((RANDOM % whole)) 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -s "$signal" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  old=0 new=0
  while IFS= read -r -d '' path; do
    name=${path#"$dir/work/"}
    if cmp -s "$path" "$dir/old/$name"; then
      old=$((old + 1))
    elif cmp -s "$path" "$dir/new/$name"; then
      new=$((new + 1))
    else
      echo "kill $k ($signal): $name is neither its old nor its new content" >&2
      exit 1
    fi
  done < <(find "$dir/work" -type f ! -name '.lnmap-files-*' -print0)
  [ $((old + new)) -eq 400 ] || { echo "kill $k ($signal): $((old + new)) of 400 files left" >&2; exit 1; }
  left=$(find "$dir/work" -name '.lnmap-files-*' | wc -l)
  if [ "$signal" = TERM ]; then
    caught=$((caught + 1))
    [ "$left" -eq 0 ] || { echo "kill $k: SIGTERM left $left temporary files" >&2; exit 1; }
    [ "$status" -eq 143 ] || [ "$status" -eq 0 ] || { echo "kill $k: SIGTERM, status $status" >&2; exit 1; }
  fi
  oldFiles=$((oldFiles + old)) newFiles=$((newFiles + new)) leftBehind=$((leftBehind + left))
  [ "$old" -gt 0 ] && [ "$new" -gt 0 ] && midRun=$((midRun + 1))
done
echo "kills: $kills ($caught SIGTERM, the rest SIGKILL) within a whole run's $whole ms, $midRun of them mid-run" \
  "(old and new files side by side); files found old: $oldFiles, new: $newFiles, torn: 0;" \
  "temporary files left by SIGKILL: $leftBehind"
