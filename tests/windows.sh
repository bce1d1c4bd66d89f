#!/usr/bin/env bash
# Builds lnmap.exe with the mingw-w64 cross compiler and runs it under Wine,
# where the C runtime's text mode is real: a missing binary-mode switch would
# add CRs to the output or take them from the input. Checks the output of all
# nine conversions byte for byte, the statuses 0, 2 and 4, and standard error,
# whose text stream writes each line end as CR LF there. Then lnmap-files.exe
# (tests/windows_files.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tests/wine.sh
source tests/wine.sh

cmake --workflow --preset windows >/dev/null
cmake --workflow --preset release >/dev/null
exe=build/windows/lnmap.exe
native=build/release/lnmap
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
"$native" -fdos -tunix < /dev/null 2> "$work/banner"
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
crlf() { sed 's/$/\r/'; }  # what a text stream makes of each line end

# Inputs: the worked example, every byte value around the line ends, and
# enough lines with lone CRs, LFs, pairs, NULs and high bytes to cross the
# 32000-byte halves many times.
printf 'a\rb\nc\r\nd' > "$work/example"
for b in $(seq 0 255); do printf "\\x$(printf %02x "$b")\\r\\n\\n\\r"; done > "$work/bytes"
for i in $(seq 1 4000); do printf 'line %d caf\xc3\xa9\r%s\n\r\n\0\xff' "$i" "$(printf '%*s' $((i % 70)) '')"; done > "$work/lines"

for input in example bytes lines; do
  for from in mac dos unix; do
    for to in mac dos unix; do
      "$native" "-f$from" "-t$to" < "$work/$input" > "$work/want" 2>/dev/null
      "$wine" "$exe" "-f$from" "-t$to" < "$work/$input" > "$work/got" 2> "$work/err" || fail "$input $from->$to: status $?"
      cmp -s "$work/want" "$work/got" || fail "$input $from->$to: output differs"
      crlf < "$work/banner" | cmp -s - "$work/err" || fail "$input $from->$to: standard error"
    done
  done
done
# The worked example, independently of the native build.
"$wine" "$exe" -fdos -tunix < "$work/example" 2>/dev/null | cmp -s - <(printf 'a\rb\nc\nd') || fail "example dos->unix"
"$wine" "$exe" -funix -tdos < "$work/example" 2>/dev/null | cmp -s - <(printf 'a\rb\r\nc\r\r\nd') || fail "example unix->dos"

# Statuses and messages.
status=0; "$wine" "$exe" -? < /dev/null > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "-? gave status $status"
"$native" -? 2>&1 | crlf | cmp -s - "$work/err" || fail "-? usage text"
[ ! -s "$work/out" ] || fail "-? wrote to standard output"

status=0; "$wine" "$exe" -fdos < /dev/null > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "missing -t gave status $status"
"$native" -fdos < /dev/null > /dev/null 2> "$work/native-err" || true
crlf < "$work/native-err" | cmp -s - "$work/err" || fail "parameter error text"

status=0; "$wine" "$exe" -funix -tdos < "$work/lines" > /dev/full 2> "$work/err" || status=$?
[ "$status" = 4 ] || fail "write to a full device gave status $status"
grep -q 'Error writing standard output: ' "$work/err" || fail "write error message: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "windows: $failures failed" >&2
  exit 1
fi
echo "windows: lnmap.exe under Wine matches for all nine conversions, statuses 0, 2 and 4"
bash tests/windows_files.sh
