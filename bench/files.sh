#!/usr/bin/env bash
# Times lnmap-files against copying and against the least a replace in place
# costs (bench/min_replace.cpp, on as many threads; for the large file, its
# copy flushed and the original removed): on a generated tree (10,000 files of
# realistic CR LF lines, sizes log-normal around 4 KB, in 1,000 folders) and
# on one large file, each command on fresh copies made before it (not timed),
# all commands alternated round by round with hyperfine. Prints medians and
# the ratios the goals are set in.
#
# Usage: bench/files.sh        (needs hyperfine)
# Environment: RUNS (rounds, default 7), FILES (default 10000), FOLDERS
#   (default 1000), SEED (default 1), BIG_MIB (default 1024),
#   LNMAP_BENCH_DIR (default /tmp/lnmap-files-bench; its filesystem is the
#   one measured), LNMAP_FILES_BEFORE (another build's lnmap-files, timed in
#   the same rounds on every row of lnmap-files). --editorconfig
#   runs on a copy of the tree with a few .editorconfig files, --gitattributes
#   on one made a git repository with a few .gitattributes files.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/rounds.sh
runs=${RUNS:-7}
dir=${LNMAP_BENCH_DIR:-/tmp/lnmap-files-bench}
command -v hyperfine >/dev/null || { echo "bench/files.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --preset test >/dev/null
cmake --build --preset test --target lnmap_make_tree lnmap_make_corpus lnmap_min_replace >/dev/null
minimal=$PWD/build/test/bench/lnmap_min_replace
lf=$PWD/build/release/lnmap-files
mkdir -p "$dir"
tree=$dir/tree-${FILES:-10000}-${FOLDERS:-1000}-${SEED:-1}
if [ ! -d "$tree" ]; then
  build/test/bench/lnmap_make_tree "$tree.new" "${FILES:-10000}" "${FOLDERS:-1000}" "${SEED:-1}" dos
  mv "$tree.new" "$tree"
fi
if [ ! -d "$tree.converted" ]; then
  cp -a "$tree" "$tree.converting"
  "$lf" -fdos -tunix -r "$tree.converting"
  mv "$tree.converting" "$tree.converted"
fi
# The same tree with a few .editorconfig files: LF for all, CR LF for files
# it does not hold, rules in a subfolder too.
if [ ! -d "$tree.rules" ]; then
  cp -a "$tree" "$tree.rules.new"
  printf 'root = true\n[*]\nend_of_line = lf\n[*.{bat,cmd,ps1}]\nend_of_line = crlf\n' > "$tree.rules.new/.editorconfig"
  for sub in "$tree.rules.new"/d0 "$tree.rules.new"/d1/e1; do
    if [ -d "$sub" ]; then printf '[*.md]\nend_of_line = crlf\n[Makefile]\nend_of_line = lf\n' > "$sub/.editorconfig"; fi
  done
  mv "$tree.rules.new" "$tree.rules"
fi
# The same tree as a git repository with a few .gitattributes files: text
# by git's test for all, CR LF for Windows scripts, rules in a subfolder too.
if [ ! -d "$tree.git" ]; then
  cp -a "$tree" "$tree.git.new"
  git init -q "$tree.git.new"
  printf '* text=auto\n*.bat text eol=crlf\n*.cmd text eol=crlf\n*.ps1 text eol=crlf\n*.png binary\n' > "$tree.git.new/.gitattributes"
  for sub in "$tree.git.new"/d0 "$tree.git.new"/d1/e1; do
    if [ -d "$sub" ]; then printf '*.md eol=crlf\nMakefile text eol=lf\n' > "$sub/.gitattributes"; fi
  done
  mv "$tree.git.new" "$tree.git"
fi
# The same tree staged in git: its files committed with LF but a tenth with
# CR LF, before a `* text=auto` came, so that --index finds that tenth.
if [ ! -d "$tree.index" ]; then
  cp -a "$tree" "$tree.index.new"
  "$lf" -tunix -r "$tree.index.new"
  find "$tree.index.new" -type f | sort | awk 'NR % 10 == 0' | tr '\n' '\0' | "$lf" -tdos --files0-from=- 2>/dev/null || true
  (
    cd "$tree.index.new" && git init -q && git config core.autocrlf false && git add -A &&
      git -c user.name=bench -c user.email=bench@bench.invalid commit -q -m tree &&
      printf '* text=auto\n' > .gitattributes && git add .gitattributes
  )
  mv "$tree.index.new" "$tree.index"
fi
big=$dir/big-${BIG_MIB:-1024}.txt
[ -s "$big" ] || build/test/bench/lnmap_make_corpus dos "${BIG_MIB:-1024}" > "$big"

names=() prepares=() commands=()
row() { names+=("$1"); prepares+=("$2"); commands+=("$3"); }
row "cp -a tree" "rm -rf $dir/copy && sync" "cp -a $tree $dir/copy"
row "lnmap-files tree" "rm -rf $dir/work && cp -a $tree $dir/work && sync" "$lf -fdos -tunix -r $dir/work"
row "minimal replacer tree (floor)" "rm -rf $dir/work && cp -a $tree $dir/work && sync" "$minimal $(nproc) $dir/work"
row "lnmap-files --flush=file tree" "rm -rf $dir/work && cp -a $tree $dir/work && sync" \
  "$lf -fdos -tunix -r --flush=file $dir/work"
row "lnmap-files --check tree" "sync" "$lf --check -fdos -tunix -r $tree > /dev/null; [ \$? = 1 ]"
row "--check --trailing-whitespace tree" "sync" \
  "$lf --check -fdos -tunix --trailing-whitespace=remove -r $tree > /dev/null; [ \$? = 1 ]"
row "--trailing-whitespace tree" "rm -rf $dir/work && cp -a $tree $dir/work && sync" \
  "$lf -fdos -tunix --trailing-whitespace=remove -r $dir/work"
row "lnmap-files converted tree" "rm -rf $dir/done && cp -a $tree.converted $dir/done && sync" \
  "$lf -fdos -tunix -r $dir/done"
row "rm -rf tree (for scale)" "rm -rf $dir/gone && cp -a $tree $dir/gone && sync" "rm -rf $dir/gone"
row "cp + sync big file" "rm -f $dir/big.copy && sync" "cp $big $dir/big.copy && sync"
# The least a replace of the big file costs: its copy made and flushed, and
# the old content freed, as a rename over it does.
row "cp + sync + rm big file (floor)" "rm -f $dir/big.copy && cp $big $dir/big.old && sync" \
  "cp $big $dir/big.copy && sync && rm $dir/big.old"
row "lnmap-files big file" "rm -f $dir/big.work && cp $big $dir/big.work && sync" "$lf -fdos -tunix $dir/big.work"
row "--check big file" "sync" "$lf --check -fdos -tunix $big > /dev/null; [ \$? = 1 ]"
row "--info big file" "sync" "$lf --info $big > /dev/null"
row "lnmap-files --info tree" "sync" "$lf --info -r $tree > /dev/null"
row "lnmap-files --editorconfig tree" "rm -rf $dir/work && cp -a $tree.rules $dir/work && sync" \
  "$lf -fdos --editorconfig -r $dir/work"
row "--check --editorconfig tree" "sync" "$lf --check -fdos --editorconfig -r $tree.rules > /dev/null; [ \$? = 1 ]"
row "lnmap-files --gitattributes tree" "rm -rf $dir/work && cp -a $tree.git $dir/work && sync" \
  "cd $dir/work && $lf -fdos --gitattributes -r ."
row "--check --gitattributes tree" "sync" "cd $tree.git && $lf --check -fdos --gitattributes -r . > /dev/null; [ \$? = 1 ]"
# What git stores: judged beside git's own listing, renormalized beside git's own.
row "git ls-files --eol index tree" "sync" "cd $tree.index && git ls-files --eol > /dev/null"
row "--check --index tree" "sync" "cd $tree.index && $lf --check --index -r . > /dev/null; [ \$? = 1 ]"
row "git add --renormalize tree" "rm -rf $dir/work && cp -a $tree.index $dir/work && sync" \
  "cd $dir/work && git add --renormalize ."
row "--index tree" "rm -rf $dir/work && cp -a $tree.index $dir/work && sync" "cd $dir/work && $lf --index -r ."
before=${LNMAP_FILES_BEFORE:-}
if [ -n "$before" ]; then
  row "before: lnmap-files tree" "rm -rf $dir/work && cp -a $tree $dir/work && sync" "$before -fdos -tunix -r $dir/work"
  row "before: --check tree" "sync" "$before --check -fdos -tunix -r $tree > /dev/null; [ \$? = 1 ]"
  row "before: big file" "rm -f $dir/big.work && cp $big $dir/big.work && sync" "$before -fdos -tunix $dir/big.work"
  row "before: converted tree" "rm -rf $dir/done && cp -a $tree.converted $dir/done && sync" \
    "$before -fdos -tunix -r $dir/done"
  row "before: --info tree" "sync" "$before --info -r $tree > /dev/null"
  row "before: --editorconfig tree" "rm -rf $dir/work && cp -a $tree.rules $dir/work && sync" \
    "$before -fdos --editorconfig -r $dir/work"
  row "before: --check --editorconfig" "sync" \
    "$before --check -fdos --editorconfig -r $tree.rules > /dev/null; [ \$? = 1 ]"
  row "before: --gitattributes tree" "rm -rf $dir/work && cp -a $tree.git $dir/work && sync" \
    "cd $dir/work && $before -fdos --gitattributes -r ."
  row "before: --check --gitattributes" "sync" \
    "cd $tree.git && $before --check -fdos --gitattributes -r . > /dev/null; [ \$? = 1 ]"
fi

args=()
for i in "${!names[@]}"; do args+=(--prepare "${prepares[$i]}" "${commands[$i]}"); done
medians=$(median_rounds "$runs" "${args[@]}")
rm -rf "$dir/copy" "$dir/work" "$dir/done" "$dir/gone" "$dir/big.copy" "$dir/big.old" "$dir/big.work"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(df -T "$dir" | awk 'NR == 2 { print $2 }') ($(findmnt -no OPTIONS -T "$dir" | head -n 1)), $(find "$tree" -type f | wc -l) files of $(du -sb "$tree" | cut -f1) bytes, big file $(stat -c %s "$big") bytes, $runs rounds"
echo
printf '| %-30s | %9s | %14s |\n' "command" "median s" "ratio"
printf '|%s|%s|%s|\n' "--------------------------------" "-----------" "----------------"
awk -v names="$(printf '%s\n' "${names[@]}")" '
  BEGIN { n = split(names, label, "\n"); for (i = 1; i <= n; i++) if (label[i] ~ /^cp \+ sync big file/) big = i }
  { median[NR] = $1 }
  END {
    for (i = 1; i <= NR; i++) {
      base = label[i] ~ /big file/ ? big : 1
      printf "| %-30s | %9.3f | %5.2f of row %d |\n", label[i], median[i], median[i] / median[base], base
    }
  }
' <<< "$medians"
