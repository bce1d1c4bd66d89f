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
#   ci:       lnmap-files --check -v --gitattributes fails on a repository
#             whose files are not as .gitattributes says, naming each with
#             its rule, and passes once --gitattributes converted them.
#   whitespace-ci: lnmap-files --check --whitespace lists each error of
#             git's classes on its line, and passes once --whitespace fixed
#             them, git diff --check then clean, an exempt file unchanged.
#   hook:     the pre-commit hook refuses such a commit and takes it once
#             converted; the pre-commit tool runs .pre-commit-hooks.yaml
#             from a clone of this repository: check fails, fix converts.
#   index-hook: the hook of --index --check refuses a commit while the index
#             holds CR LF under text=auto, and takes it renormalized.
#   normalize: the one-time normalization commit holds the renormalized
#             blobs alone; an unstaged edit stays unstaged.
#   info:     lnmap-files --info and --json print what the README shows.
#   editorconfig: the .editorconfig example's findings and result are what
#             the README shows.
#   whitespace: the trailing whitespace example's too, Markdown kept.
#   github:   the GitHub step's run line prints a workflow command for each
#             file to change, with its line, and exits with 1.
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
    found && !ran && /^```[a-z]+$/ { inside = 1; next }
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

# --- index-hook --------------------------------------------------------------
# The hook refuses a commit while the index holds CR LF under text=auto
# (committed before the attribute), and takes it once renormalized.
index_hook_lines=$(recipe index-hook)
[ -n "$index_hook_lines" ] || { echo "index-hook recipe not found in README.md" >&2; exit 1; }
who=(-c user.name=lnmap -c user.email=lnmap@lnmap.invalid)
git init -q "$work/index"
(
  cd "$work/index"
  printf 'one\r\ntwo\r\n' > a.txt
  git -c core.autocrlf=false add a.txt && git "${who[@]}" -c core.autocrlf=false commit -q -m first
  printf '* text=auto\n' > .gitattributes && git add .gitattributes
  bash -c "$index_hook_lines"
) || fail "index-hook recipe: installing it failed"
status=0
(cd "$work/index" && git "${who[@]}" commit -q -m attributes) > "$work/index.out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "index-hook recipe: a commit of CR LF in the index was taken"
grep -qx 'a.txt:1: CR LF in the index where .gitattributes (text=auto) stores LF (2 CR LF)' "$work/index.out" ||
  fail "index-hook recipe: the finding not told: $(cat "$work/index.out")"
(cd "$work/index" && lnmap-files --index -r . && git "${who[@]}" commit -q -m attributes) > "$work/index.out" 2>&1 ||
  fail "index-hook recipe: the renormalized commit failed: $(cat "$work/index.out")"
echo "index-hook recipe: refuses CR LF staged under text=auto, takes it renormalized"

# --- normalize -----------------------------------------------------------------
# The normalization commit holds the renormalized blobs and the attributes
# alone; the unstaged edit stays unstaged; git status is then clean but for it.
normalize_lines=$(recipe normalize)
[ -n "$normalize_lines" ] || { echo "normalize recipe not found in README.md" >&2; exit 1; }
git init -q "$work/normalize"
(
  cd "$work/normalize"
  printf 'one\r\ntwo\r\n' > a.txt
  printf 'three\r\n' > b.txt
  git -c core.autocrlf=false add a.txt b.txt && git "${who[@]}" -c core.autocrlf=false commit -q -m first
  printf 'three\r\nfour\r\n' > b.txt
  GIT_AUTHOR_NAME=lnmap GIT_AUTHOR_EMAIL=lnmap@lnmap.invalid GIT_COMMITTER_NAME=lnmap \
    GIT_COMMITTER_EMAIL=lnmap@lnmap.invalid bash -c "$normalize_lines"
) > "$work/normalize.out" 2>&1 || fail "normalize recipe: it failed: $(cat "$work/normalize.out")"
committed=$(cd "$work/normalize" && git show --name-only --format= HEAD | sort | tr '\n' ' ')
[ "$committed" = ".gitattributes a.txt b.txt " ] || fail "normalize recipe: the commit holds $committed"
[ "$(cd "$work/normalize" && git show HEAD:b.txt)" = three ] ||
  fail "normalize recipe: the unstaged edit was committed: $(cd "$work/normalize" && git show HEAD:b.txt | od -c)"
[ "$(cd "$work/normalize" && git status --porcelain)" = " M b.txt" ] ||
  fail "normalize recipe: git status: $(cd "$work/normalize" && git status --porcelain)"
cmp -s "$work/normalize/a.txt" <(printf 'one\ntwo\n') || fail "normalize recipe: a.txt is $(od -c "$work/normalize/a.txt")"
echo "normalize recipe: commits the renormalized blobs alone, the edit left unstaged"

# --- ci, hook, pre-commit ---------------------------------------------------
# A fenced block of any language after the marker line of a recipe.
recipe_block() {
  awk -v name="$1" '
    index($0, "<!-- recipe: " name " ") == 1 { found = 1; next }
    found && /^```[a-z]+$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' README.md
}
ci_lines=$(recipe ci)
hook_lines=$(recipe hook)
pre_commit_config=$(recipe_block pre-commit)
[ -n "$ci_lines" ] && [ -n "$hook_lines" ] && [[ $pre_commit_config == *lnmap-files-check* ]] ||
  { echo "ci, hook or pre-commit recipe not found in README.md" >&2; exit 1; }
export GIT_AUTHOR_NAME=lnmap GIT_AUTHOR_EMAIL=lnmap@lnmap.invalid
export GIT_COMMITTER_NAME=lnmap GIT_COMMITTER_EMAIL=lnmap@lnmap.invalid
# A new repository whose rules give *.txt LF and *.bat CR LF, one file of
# each the other way round, both staged.
new_repo() {  # $1: folder
  git init -q "$1"
  printf '* text=auto\n*.bat text eol=crlf\n*.png binary\n' > "$1/.gitattributes"
  printf 'one\r\ntwo\r\n' > "$1/a.txt"
  printf '@echo off\necho b\n' > "$1/b.bat"
  printf 'x\r\n\0' > "$1/c.png"
  (cd "$1" && git -c core.safecrlf=false add -A)
}

# The CI step fails naming both files with their rules, and passes once
# --gitattributes has converted them.
new_repo "$work/ci"
status=0
(cd "$work/ci" && bash -c "$ci_lines") > "$work/ci.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "ci recipe: status $status on a repository with files to change"
grep -qx 'a.txt: would change: 2 CR LF; lf by .gitattributes (text=auto)' "$work/ci.out" &&
  grep -qx 'b.bat: would change: 2 LF; crlf by .gitattributes (text eol=crlf)' "$work/ci.out" ||
  fail "ci recipe: files and rules not told: $(cat "$work/ci.out")"
(cd "$work/ci" && lnmap-files --gitattributes -r .) || fail "ci recipe: --gitattributes failed"
cmp -s "$work/ci/c.png" <(printf 'x\r\n\0') || fail "ci recipe: a binary file was changed"
status=0
(cd "$work/ci" && bash -c "$ci_lines") > "$work/ci.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "ci recipe: status $status once converted: $(cat "$work/ci.out")"
echo "ci recipe: fails naming each file and its rule; passes once --gitattributes converted them"

# The whitespace step lists each error git diff --check finds, on its line,
# and passes once --whitespace fixed them, git diff --check then clean; a
# file the attributes exempt stays as it was.
whitespace_lines=$(recipe whitespace-ci)
[ -n "$whitespace_lines" ] || fail "whitespace-ci recipe not found in README.md"
git init -q "$work/ws"
printf 'vendor.c -whitespace\n' > "$work/ws/.gitattributes"
printf 'int a; \n \tint b;\n\n' > "$work/ws/a.c"
printf 'int v; \n' > "$work/ws/vendor.c"
status=0
(cd "$work/ws" && bash -c "$whitespace_lines") > "$work/ws.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "whitespace-ci recipe: status $status on errors"
[ "$(cat "$work/ws.out")" = "a.c:1: trailing whitespace (blank-at-eol by core.whitespace)
a.c:2: space before tab in indent (space-before-tab by core.whitespace)
a.c:3: blank line at end of file (blank-at-eof by core.whitespace)" ] || fail "whitespace-ci recipe: $(cat "$work/ws.out")"
(cd "$work/ws" && lnmap-files --whitespace -r .) || fail "whitespace-ci recipe: --whitespace failed"
cmp -s "$work/ws/a.c" <(printf 'int a;\n\tint b;\n') || fail "whitespace-ci recipe: a.c not fixed as git fixes it"
cmp -s "$work/ws/vendor.c" <(printf 'int v; \n') || fail "whitespace-ci recipe: an exempt file was changed"
(cd "$work/ws" && git add -A && [ -z "$(git diff --cached --check "$(git hash-object -t tree /dev/null)")" ]) ||
  fail "whitespace-ci recipe: git diff --check finds errors once fixed"
status=0
(cd "$work/ws" && bash -c "$whitespace_lines") > "$work/ws.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "whitespace-ci recipe: status $status once fixed: $(cat "$work/ws.out")"
echo "whitespace-ci recipe: lists each error on its line; passes once --whitespace fixed them, as git then finds"

# The hook refuses the commit, takes it once the files are converted, and
# a commit that deletes a file.
new_repo "$work/hook"
(cd "$work/hook" && bash -c "$hook_lines") || fail "hook recipe: installing it failed"
status=0
(cd "$work/hook" && git commit -q -m first) > "$work/hook.out" 2>&1 || status=$?
[ "$status" != 0 ] || fail "hook recipe: a commit of files to change was taken"
grep -qx 'a.txt' "$work/hook.out" && grep -qx 'b.bat' "$work/hook.out" ||
  fail "hook recipe: the files to change not named: $(cat "$work/hook.out")"
(cd "$work/hook" && lnmap-files --gitattributes a.txt b.bat && git add -A && git commit -q -m first) > "$work/hook.out" 2>&1 ||
  fail "hook recipe: the commit of converted files failed: $(cat "$work/hook.out")"
(cd "$work/hook" && git rm -q a.txt && git commit -q -m second) > "$work/hook.out" 2>&1 ||
  fail "hook recipe: a commit that deletes a file failed: $(cat "$work/hook.out")"
echo "hook recipe: refuses files to change, takes them converted, and a deletion"

# The pre-commit tool with the README's configuration, its repo a clone of
# this one holding this .pre-commit-hooks.yaml: the check fails, the fix
# converts, the check then passes.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  clone="$work/lnmap-clone"
  git clone -q . "$clone"
  cp .pre-commit-hooks.yaml "$clone/"
  (cd "$clone" && git add .pre-commit-hooks.yaml && { git diff --cached --quiet || git commit -q -m hooks; })
  rev=$(git -C "$clone" rev-parse HEAD)
  new_repo "$work/pc"
  config() {  # $1: the hooks' ids
    sed -E -e "s|repo: .*|repo: $clone|" -e "s|rev: .*|rev: $rev|" <<< "$pre_commit_config" > "$work/pc/.pre-commit-config.yaml"
    for id in "${@:2}"; do printf '      - id: %s\n' "$id" >> "$work/pc/.pre-commit-config.yaml"; done
    (cd "$work/pc" && git add .pre-commit-config.yaml)
  }
  export PRE_COMMIT_HOME="$work/pre-commit-home"
  config check
  status=0
  (cd "$work/pc" && pre-commit run --all-files) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 1 ] && grep -q '^a.txt:1: CR LF where the rule wants LF' "$work/pc.out" ||
    fail "pre-commit recipe: the check did not fail on a.txt: $status $(cat "$work/pc.out")"
  config fix lnmap-files-fix
  status=0
  (cd "$work/pc" && pre-commit run --all-files lnmap-files-fix) > "$work/pc.out" 2>&1 || status=$?
  cmp -s "$work/pc/a.txt" <(printf 'one\ntwo\n') && cmp -s "$work/pc/b.bat" <(printf '@echo off\r\necho b\r\n') ||
    fail "pre-commit recipe: the fix hook did not convert: $(cat "$work/pc.out")"
  # As pre-commit's fixers do, it fails where it changed files, and passes once none is left to change.
  [ "$status" = 1 ] || fail "pre-commit recipe: the fix hook changed files and passed: $status"
  status=0
  (cd "$work/pc" && pre-commit run --all-files lnmap-files-fix) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "pre-commit recipe: the fix hook failed with nothing to change: $status $(cat "$work/pc.out")"
  status=0
  (cd "$work/pc" && git add -A && pre-commit run --all-files) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "pre-commit recipe: the check failed once fixed: $status $(cat "$work/pc.out")"
  # The .editorconfig hooks: findings a line each, then fixed.
  printf 'root = true\n[*.txt]\nend_of_line = lf\ncharset = utf-8\ninsert_final_newline = true\n' > "$work/pc/.editorconfig"
  printf '\357\273\277one\ntwo' > "$work/pc/a.txt"
  config editorconfig lnmap-files-editorconfig-check
  status=0
  (cd "$work/pc" && git add -A && pre-commit run --all-files lnmap-files-editorconfig-check) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 1 ] && grep -qx 'a.txt:1: byte order mark where charset = utf-8 (.editorconfig)' "$work/pc.out" &&
    grep -qx 'a.txt:2: no line end at the end where insert_final_newline = true (.editorconfig)' "$work/pc.out" ||
    fail "pre-commit recipe: the .editorconfig check did not fail on a.txt: $status $(cat "$work/pc.out")"
  config editorconfig lnmap-files-editorconfig-fix lnmap-files-editorconfig-check
  status=0
  (cd "$work/pc" && pre-commit run --all-files lnmap-files-editorconfig-fix) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "pre-commit recipe: the .editorconfig fix hook changed files and passed: $status"
  cmp -s "$work/pc/a.txt" <(printf 'one\ntwo\n') || fail "pre-commit recipe: the .editorconfig fix did not convert: $(cat "$work/pc.out")"
  status=0
  (cd "$work/pc" && git add -A && pre-commit run --all-files lnmap-files-editorconfig-check) > "$work/pc.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "pre-commit recipe: the .editorconfig check failed once fixed: $status $(cat "$work/pc.out")"
  echo "pre-commit recipe: the check fails on files to change, the fix converts them, the check then passes; the same by .editorconfig"
else
  echo "pre-commit recipe: not run outside a git clone of lnmap" >&2
fi

# --- info -----------------------------------------------------------------
mkdir "$work/info"
shown=$(shown_after info)
info=$(recipe info)
got=$(cd "$work/info" && bash -c "$info" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] || fail "info recipe: the README shows '$shown', it prints '$got'"
echo "info recipe: --info and --json print what the README shows"

# --- editorconfig, github ---------------------------------------------------
mkdir "$work/editorconfig"
shown=$(shown_after editorconfig)
editorconfig_lines=$(recipe editorconfig)
got=$(cd "$work/editorconfig" && bash -c "$editorconfig_lines" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] || fail "editorconfig recipe: the README shows '$shown', it prints '$got'"
echo "editorconfig recipe: prints what the README shows, and the file is converted as shown"
mkdir "$work/whitespace"
shown=$(shown_after whitespace)
whitespace_lines=$(recipe whitespace)
got=$(cd "$work/whitespace" && bash -c "$whitespace_lines" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] && [ "$(cat "$work/whitespace/b.md")" = "$(printf 'hard  \nbreak')" ] ||
  fail "whitespace recipe: the README shows '$shown', it prints '$got'"
echo "whitespace recipe: prints what the README shows; the Markdown file keeps its hard break"
run_line=$(recipe_block github | sed -n 's/^  run: //p')
shown=$(shown_after github)
[ -n "$run_line" ] && [ -n "$shown" ] || fail "github recipe not found in README.md"
new_repo "$work/github"
status=0
(cd "$work/github" && bash -c "$run_line") > "$work/github.out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -qxF -- "$shown" "$work/github.out" &&
  grep -qxF '::error file=b.bat,line=1,title=lnmap-files::LF where the rule wants CR LF (2 LF; crlf by .gitattributes (text eol=crlf))' "$work/github.out" ||
  fail "github recipe: status $status, printed $(cat "$work/github.out")"
echo "github recipe: one workflow command a file to change, on its first line to change"

# --- build ----------------------------------------------------------------
shown=$(shown_after build)
got=$(bash -c "${build_last//build\/release\/lnmap/$lnmap}" 2>&1)
[ -n "$shown" ] && [ "$got" = "$shown" ] || fail "build recipe: the README shows '$shown', the line prints '$got'"
echo "build recipe: its last line prints what the README shows"

if [ "$failures" -ne 0 ]; then
  echo "recipes: $failures failed" >&2
  exit 1
fi
