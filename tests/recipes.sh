#!/usr/bin/env bash
# Runs the README's recipes as written, over temporary trees and files, with
# the built lnmap and lnmap-files first on PATH, and checks that the manual
# pages show the same commands.
#   tree:     lnmap-files converts every file as one lnmap run would, owner,
#             group (as root, on files of other users) and mode kept, no
#             other file left; its --check tells a converted tree from one
#             that is not.
#   hosts:    the same through GNU parallel's job slots, in batches of names.
#   parallel: for all nine conversions, a mixed input cut into many blocks
#             comes out byte for byte as from one run.
#   git:      in a new repository, files added through the clean filter are
#             stored converted and git add says nothing; when lnmap fails,
#             git add fails and shows lnmap's message but not its banner.
#   info:     lnmap-files --info and --json print what the README shows.
#   build:    the quick start's last line prints what the README shows.
# Usage: tests/recipes.sh LNMAP_BINARY
set -euo pipefail
cd "$(dirname "$0")/.."
lnmap=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$lnmap" "$work/bin/lnmap"
ln -s "$(dirname "$lnmap")/lnmap-files" "$work/bin/lnmap-files"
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
# The fenced block after a recipe's own: what the README shows it prints.
shown_after() {
  awk -v name="$1" '
    index($0, "<!-- recipe: " name " ") == 1 { found = 1; next }
    found && !ran && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { inside = 0; ran = 1; next }
    ran && !shown && /^```/ { shown = 1; next }
    shown && /^```$/ { exit }
    shown { print }' README.md
}
# What a manual page source holds as plain text.
man_text() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(aq/'"'"'/g' "$1"; }

tree=$(recipe tree)
hosts=$(recipe hosts)
parallel_lines=$(recipe parallel)
git_lines=$(recipe git)
build_last=$(recipe build | tail -n 1)
[ -n "$tree" ] && [ -n "$hosts" ] && [ "$(printf '%s\n' "$parallel_lines" | wc -l)" = 2 ] && [ -n "$git_lines" ] &&
  [[ $build_last == *build/release/lnmap* ]] ||
  { echo "recipes not found in README.md" >&2; exit 1; }
page=$(man_text doc/lnmap.1.in)
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$page" || fail "lnmap.1 lacks the recipe line: $line"
done <<< "$parallel_lines"
page=$(man_text doc/lnmap-files.1.in)
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$page" || fail "lnmap-files.1 lacks the recipe line: $line"
done <<< "$tree"$'\n'"$hosts"

# Lines with every kind of line end, NULs and high bytes.
mixed() {  # $1: lines
  perl -e 'for my $i (1 .. $ARGV[0]) {
    print "line $i caf\xc3\xa9", " " x ($i % 97), "\r\n";
    print(("lone CR\r", "lone LF\n", "NUL\0here\n\r", "", "")[$i % 5]);
  }' "$1"
}

# --- tree -----------------------------------------------------------------
# Text of every line end but no NUL byte (those files are left alone).
text() {  # $1: lines
  perl -e 'for my $i (1 .. $ARGV[0]) {
    print "line $i caf\xc3\xa9", " " x ($i % 97), "\r\n";
    print(("lone CR\r", "lone LF\n", "", "")[$i % 4]);
  }' "$1"
}
make_tree() {  # $1: folder
  mkdir -p "$1/sub/deep" "$1/with space"
  for i in $(seq 1 40); do text $((i * 3)) > "$1/sub/f$i.txt"; done
  text 50 > "$1/top.txt"; chmod 644 "$1/top.txt"
  text 70 > "$1/sub/deep/script.txt"; chmod 755 "$1/sub/deep/script.txt"
  text 20 > "$1/with space/it's \"quoted\".txt"; chmod 600 "$1/with space/it's \"quoted\".txt"
  : > "$1/empty.txt"
  if [ "$(id -u)" = 0 ]; then  # files of other users, as an administrator meets them
    chown 4321:4322 "$1/top.txt" "$1/sub/f7.txt"
    chown 4321:4321 "$1/with space/it's \"quoted\".txt"
  fi
}
# Runs a recipe in a fresh tree and checks that every file is converted as
# one lnmap run would convert it, with its mode, owner and group.
check_tree() {  # $1: recipe name, $2: the commands
  rm -rf "$work/tree" && cp -a "$work/before" "$work/tree"
  status=0
  (cd "$work/tree" && bash -c "$2") > "$work/tree.out" 2> "$work/tree.err" || status=$?
  [ "$status" = 0 ] || fail "$1 recipe: status $status: $(cat "$work/tree.err")"
  [ ! -s "$work/tree.out" ] || fail "$1 recipe wrote to standard output: $(cat "$work/tree.out")"
  while IFS= read -r f; do
    lnmap -fdos -tunix < "$work/before/$f" 2>/dev/null | cmp -s - "$work/tree/$f" || fail "$1 recipe: $f not converted"
    [ "$(stat -c %a:%u:%g "$work/before/$f")" = "$(stat -c %a:%u:%g "$work/tree/$f")" ] ||
      fail "$1 recipe: mode, owner or group of $f changed: $(stat -c %a:%u:%g "$work/tree/$f")"
  done < "$work/list.before"
  (cd "$work/tree" && find . -type f -printf '%P\n' | sort) > "$work/list.after"
  cmp -s "$work/list.before" "$work/list.after" || fail "$1 recipe left other files: $(comm -13 "$work/list.before" "$work/list.after")"
}
make_tree "$work/before"
(cd "$work/before" && find . -type f -printf '%P\n' | sort) > "$work/list.before"
check_tree tree "$tree"
# The check of the recipe, on a tree already converted and on one not.
check=$(grep -- '--check' <<< "$tree")
status=0
(cd "$work/tree" && bash -c "$check") > "$work/check.out" 2>&1 || status=$?
[ "$status" = 0 ] && [ ! -s "$work/check.out" ] || fail "tree recipe: --check on a converted tree: $status $(cat "$work/check.out")"
status=0
(cd "$work/before" && bash -c "$check") > "$work/check.out" 2>&1 || status=$?
grep -q 'some files still have CR LF line ends' "$work/check.out" || fail "tree recipe: --check missed CR LF files"
[ "$(id -u)" = 0 ] || echo "tree recipe: not root, so owners other than the caller's were not tried" >&2
echo "tree recipe: converts in place keeping owner, group and mode; --check tells a converted tree from one not"

# --- hosts ----------------------------------------------------------------
# The hosts of the recipe become two job slots on this one (GNU parallel's
# ':' runs them here, without ssh).
check_tree hosts "$(sed -E 's|-S [^ ]+|-S 2/:|' <<< "$hosts")"
echo "hosts recipe: a NUL-separated list in batches over GNU parallel's slots converts the tree"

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

# --- git ------------------------------------------------------------------
repo="$work/repo"
git init -q "$repo"
status=0
(cd "$repo" && bash -c "$git_lines") || status=$?
[ "$status" = 0 ] || fail "git recipe: status $status"
printf 'one\r\ntwo\r\n' > "$repo/a.txt"
status=0
(cd "$repo" && git add a.txt .gitattributes) > "$work/git.out" 2>&1 || status=$?
[ "$status" = 0 ] && [ ! -s "$work/git.out" ] || fail "git recipe: git add: status $status: $(cat "$work/git.out")"
(cd "$repo" && git cat-file -p :a.txt) | cmp -s - <(printf 'one\ntwo\n') || fail "git recipe: a.txt not stored with LF"
# An lnmap that fails as on a read error makes git add fail.
mkdir "$work/failing"
cat > "$work/failing/lnmap" <<'EOF'
#!/bin/sh
cat > /dev/null
echo 'End-of-line mapping filter (lnmap 1.0.0)' >&2
printf '\nError reading standard input: Input/output error\n' >&2
exit 4
EOF
chmod +x "$work/failing/lnmap"
printf 'three\r\n' > "$repo/b.txt"
status=0
(cd "$repo" && PATH="$work/failing:$PATH" git add b.txt) > "$work/git.out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "git recipe: git add succeeded though lnmap failed"
grep -q '^Error reading standard input: Input/output error$' "$work/git.out" || fail "git recipe: lnmap's message lost"
! grep -q 'End-of-line mapping filter' "$work/git.out" || fail "git recipe: the banner was shown"
! (cd "$repo" && git ls-files --error-unmatch b.txt) >/dev/null 2>&1 || fail "git recipe: b.txt stored though lnmap failed"
echo "git recipe: stores files converted, quietly; a failing lnmap fails git add with its message"

# --- info -----------------------------------------------------------------
mkdir "$work/info"
shown=$(shown_after info)
info=$(recipe info)
got=$(cd "$work/info" && bash -c "$info" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] || fail "info recipe: the README shows '$shown', it prints '$got'"
echo "info recipe: --info and --json print what the README shows"

# --- build ----------------------------------------------------------------
shown=$(shown_after build)
got=$(bash -c "${build_last//build\/release\/lnmap/$lnmap}" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] || fail "build recipe: the README shows '$shown', the line prints '$got'"
echo "build recipe: its last line prints what the README shows"

if [ "$failures" -ne 0 ]; then
  echo "recipes: $failures failed" >&2
  exit 1
fi
