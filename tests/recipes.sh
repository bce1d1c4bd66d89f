#!/usr/bin/env bash
# Runs the README's recipes as written, over temporary trees and files, with
# the built lnmap first on PATH, and checks that the manual page shows the
# same commands.
#   tree:     every file converted as one run would, owner, group (as root,
#             on files of other users) and mode kept, each new file flushed
#             to disk before it replaces the old, other files untouched, no
#             temporary file left; a failing conversion and a file with
#             several hard links are reported and left as they were, the
#             others are converted, and the status says a file failed.
#   parallel: for all nine conversions, a mixed input cut into many blocks
#             comes out byte for byte as from one run.
# Usage: tests/recipes.sh LNMAP_BINARY
set -euo pipefail
cd "$(dirname "$0")/.."
lnmap=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$lnmap" "$work/bin/lnmap"
# sync as the recipes call it, noting each file it flushes and its size then.
: > "$work/synced"
real_sync=$(command -v sync)
cat > "$work/bin/sync" <<SCRIPT
#!/bin/sh
for f do printf '%s %s\n' "\$f" "\$(stat -c %s -- "\$f")" >> "$work/synced"; done
exec "$real_sync" "\$@"
SCRIPT
chmod +x "$work/bin/sync"
export PATH="$work/bin:$PATH"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The fenced block after the marker line of a recipe.
recipe() {
  awk -v name="$1" '
    index($0, "<!-- recipe: " name " ") == 1 { found = 1; next }
    found && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' README.md
}
# What the manual page source holds as plain text.
man_text() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(aq/'"'"'/g' doc/lnmap.1; }

tree=$(recipe tree)
parallel_lines=$(recipe parallel)
[ -n "$tree" ] && [ "$(printf '%s\n' "$parallel_lines" | wc -l)" = 2 ] || { echo "recipes not found in README.md" >&2; exit 1; }
page=$(man_text)
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$page" || fail "manual page lacks the recipe line: $line"
done <<< "$tree"$'\n'"$parallel_lines"

# Lines with every kind of line end, NULs and high bytes.
mixed() {  # $1: lines
  perl -e 'for my $i (1 .. $ARGV[0]) {
    print "line $i caf\xc3\xa9", " " x ($i % 97), "\r\n";
    print(("lone CR\r", "lone LF\n", "NUL\0here\n\r", "", "")[$i % 5]);
  }' "$1"
}

# --- tree -----------------------------------------------------------------
make_tree() {  # $1: folder
  mkdir -p "$1/sub/deep" "$1/with space"
  for i in $(seq 1 40); do mixed $((i * 3)) > "$1/sub/f$i.txt"; done
  mixed 50 > "$1/top.txt"; chmod 644 "$1/top.txt"
  mixed 70 > "$1/sub/deep/script.txt"; chmod 755 "$1/sub/deep/script.txt"
  mixed 20 > "$1/with space/it's \"quoted\".txt"; chmod 600 "$1/with space/it's \"quoted\".txt"
  : > "$1/empty.txt"
  mixed 30 > "$1/other.bin"
  if [ "$(id -u)" = 0 ]; then  # files of other users, as an administrator meets them
    chown 4321:4322 "$1/top.txt" "$1/sub/f7.txt"
    chown 4321:4321 "$1/with space/it's \"quoted\".txt"
  fi
}
make_tree "$work/tree"
cp -a "$work/tree" "$work/before"
status=0
(cd "$work/tree" && sh -c "$tree") 2> "$work/tree.err" || status=$?
[ "$status" = 0 ] || fail "tree recipe: status $status: $(cat "$work/tree.err")"
[ ! -s "$work/tree.err" ] || fail "tree recipe wrote to standard error: $(cat "$work/tree.err")"
(cd "$work/before" && find . -type f -printf '%P\n' | sort) > "$work/list.before"
(cd "$work/tree" && find . -type f -printf '%P\n' | sort) > "$work/list.after"
cmp -s "$work/list.before" "$work/list.after" || fail "tree recipe left other files: $(comm -13 "$work/list.before" "$work/list.after")"
while IFS= read -r f; do
  if [[ $f == *.txt ]]; then
    lnmap -fdos -tunix < "$work/before/$f" 2>/dev/null | cmp -s - "$work/tree/$f" || fail "tree recipe: $f not converted"
  else
    cmp -s "$work/before/$f" "$work/tree/$f" || fail "tree recipe changed $f"
  fi
  [ "$(stat -c %a:%u:%g "$work/before/$f")" = "$(stat -c %a:%u:%g "$work/tree/$f")" ] ||
    fail "tree recipe: mode, owner or group of $f changed: $(stat -c %a:%u:%g "$work/tree/$f")"
  if [[ $f == *.txt ]]; then
    # Flushed under a temporary name beside it, whole, before the rename.
    size=$(stat -c %s "$work/tree/$f")
    grep -qE "^\./${f//[^a-zA-Z0-9\/]/.}\.[A-Za-z0-9]{6} $size\$" "$work/synced" ||
      fail "tree recipe: $f was not flushed whole before it replaced the old one"
  fi
done < "$work/list.before"
[ "$(id -u)" = 0 ] || echo "tree recipe: not root, so owners other than the caller's were not tried" >&2

# A conversion that fails: an lnmap whose output for one file is a full device.
rm -rf "$work/tree" && cp -a "$work/before" "$work/tree"
mixed 10 > "$work/tree/sub/poison.txt"
cp "$work/tree/sub/poison.txt" "$work/poison.before"
# A file with a second name elsewhere.
mixed 12 > "$work/tree/sub/linked.txt"
ln "$work/tree/sub/linked.txt" "$work/tree/linked.other"
cp "$work/tree/sub/linked.txt" "$work/linked.before"
rm "$work/bin/lnmap"
cat > "$work/bin/lnmap" <<SCRIPT
#!/bin/sh
case \$(readlink /proc/\$\$/fd/0) in *poison*) exec "$lnmap" "\$@" > /dev/full ;; esac
exec "$lnmap" "\$@"
SCRIPT
chmod +x "$work/bin/lnmap"
status=0
(cd "$work/tree" && sh -c "$tree") 2> "$work/tree.err" || status=$?
[ "$status" = 123 ] || fail "tree recipe: a failed conversion gave status $status"
grep -qF './sub/poison.txt: not converted: Error writing standard output: No space left on device' "$work/tree.err" ||
  fail "tree recipe: failure not reported: $(cat "$work/tree.err")"
cmp -s "$work/poison.before" "$work/tree/sub/poison.txt" || fail "tree recipe: the failed file was changed"
grep -qxF './sub/linked.txt: not converted: it has 2 hard links' "$work/tree.err" ||
  fail "tree recipe: a file with two names not reported: $(cat "$work/tree.err")"
cmp -s "$work/linked.before" "$work/tree/sub/linked.txt" && [ "$work/tree/sub/linked.txt" -ef "$work/tree/linked.other" ] ||
  fail "tree recipe: a file with two names was changed or split from its other name"
lnmap -fdos -tunix < "$work/before/top.txt" 2>/dev/null | cmp -s - "$work/tree/top.txt" || fail "tree recipe: a failure stopped the others"
[ "$(grep -c 'not converted' "$work/tree.err")" = 2 ] || fail "tree recipe: reported more than the failure: $(cat "$work/tree.err")"
leftover=$(cd "$work/tree" && find . -type f ! -name '*.txt' ! -name other.bin ! -name linked.other)
[ -z "$leftover" ] || fail "tree recipe left temporary files: $leftover"
rm "$work/bin/lnmap" && ln -s "$lnmap" "$work/bin/lnmap"
echo "tree recipe: converts in place keeping owner, group and mode, flushed before the rename; a failure or a file with two names is reported and left as it was, nothing behind"

# --- parallel -------------------------------------------------------------
mixed 3000 > "$work/big"
for from in mac dos unix; do
  if [ "$from" = mac ]; then line=$(sed -n 2p <<< "$parallel_lines"); else line=$(sed -n 1p <<< "$parallel_lines"); fi
  for to in mac dos unix; do
    lnmap "-f$from" "-t$to" < "$work/big" > "$work/one" 2>/dev/null
    command=$(sed -E -e 's/--block 32M/--block 16k/' -e "s/-f[a-z]+ -t[a-z]+/-f$from -t$to/" \
      -e "s|< [^ ]+ > [^ ]+$|< '$work/big' > '$work/many'|" <<< "$line")
    status=0
    (cd "$work" && bash -c "$command") 2> "$work/parallel.err" || status=$?
    [ "$status" = 0 ] || fail "parallel $from->$to: status $status"
    cmp -s "$work/one" "$work/many" || fail "parallel $from->$to: output differs from one run"
    blocks=$(grep -c '^End-of-line mapping filter' "$work/parallel.err" || true)
    [ "$blocks" -gt 10 ] || fail "parallel $from->$to: only $blocks blocks"
    [ "$(grep -vc '^End-of-line mapping filter' "$work/parallel.err" || true)" = 0 ] ||
      fail "parallel $from->$to: standard error: $(cat "$work/parallel.err")"
  done
done
echo "parallel recipe: $(stat -c %s "$work/big") bytes in $blocks blocks give the output of one run, all nine conversions"

if [ "$failures" -ne 0 ]; then
  echo "recipes: $failures failed" >&2
  exit 1
fi
