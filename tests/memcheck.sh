#!/usr/bin/env bash
# Runs the filter under valgrind's memcheck over a few inputs and conversions;
# any error reported fails the test.
# Usage: tests/memcheck.sh LNMAP_BINARY
set -euo pipefail
lnmap=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '' > "$dir/empty"
printf 'a\rb\nc\r\nd\0e\r\0\n\xff\r' > "$dir/small"
for i in $(seq 1 3000); do printf 'line %d caf\xc3\xa9\r\n%s\r' "$i" "$(printf '%*s' $((i % 90)) '')"; done > "$dir/lines"
head -c 100000 /dev/zero | tr '\0' 'q' > "$dir/noends"
for input in empty small lines noends; do
  for conversion in "-fdos -tunix" "-funix -tdos" "-fmac -tmac"; do
    # shellcheck disable=SC2086
    if ! valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        "$lnmap" $conversion < "$dir/$input" > /dev/null 2> "$dir/log"; then
      echo "memcheck failed on $input with $conversion:" >&2
      cat "$dir/log" >&2
      exit 1
    fi
  done
done
echo "memcheck: no errors"
