#!/usr/bin/env bash
# Static checks: the tree follows .clang-format, clang-tidy (.clang-tidy)
# and cppcheck find nothing in the programs' own code, and every tracked
# file has the line ends .gitattributes and .editorconfig give it.
set -euo pipefail
cd "$(dirname "$0")/.."
sources=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $sources
echo "clang-format: clean"

cmake --preset test >/dev/null
filter_sources=$(git ls-files 'engine/*.cpp' 'cli/*.cpp' 'files/*.cpp' | grep -v '_windows\.cpp$')
# One pass, a few sources to each of as many clang-tidy processes as this
# run may use; what it finds is shown and fails the stage.
tidy_status=0
tidy_found=$(printf '%s\n' $filter_sources |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/test --quiet 2>&1) || tidy_status=$?
grep -v 'warnings generated' <<<"$tidy_found" || true
[ "$tidy_status" = 0 ] || { echo "clang-tidy: findings (status $tidy_status)" >&2; exit 1; }
echo "clang-tidy: clean"

# The block kernels keep the BulkKernel signature, whose output end is not const.
# shellcheck disable=SC2086
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr --error-exitcode=1 --quiet \
  --suppress='constParameter:engine/kernels/*' -I . $filter_sources
echo "cppcheck: clean"

# The house's layering (HACKING.md): each room of files/ includes only the
# rooms below it, never the program's own headers. Lowest first: the shared
# words, the system table (and its Windows side), the jobs' helpers, the
# encodings, text, facts, git, EditorConfig, the properties, rules, the
# report, the decision, the walk, the index, the replacing.
rooms=(vocabulary system windows jobs encoding text facts git editorconfig properties rules report decide find index replace)
# What each room may include besides the rooms below it that it needs.
declare -A may=(
  [vocabulary]='' [system]='' [windows]='system' [jobs]='system' [encoding]='vocabulary|system|jobs'
  [text]='vocabulary|system|jobs|encoding'
  [facts]='vocabulary|system|encoding|text' [git]='vocabulary|system|text' [editorconfig]='vocabulary|system'
  [properties]='vocabulary|system|encoding|text|facts|git|editorconfig'
  [rules]='vocabulary|system|encoding|text|facts|git|editorconfig|properties'
  [report]='vocabulary|encoding|text|facts'
  [decide]='vocabulary|system|encoding|text|facts|editorconfig|properties|rules|report'
  [find]='vocabulary|system|jobs|git|report'
  [index]='vocabulary|system|encoding|text|facts|git|editorconfig|properties|rules|report|decide'
  [replace]='vocabulary|system|encoding|text|facts|git|editorconfig|properties|rules|report|decide|find')
layered=true
for room in "${rooms[@]}"; do
  allowed="$room${may[$room]:+|${may[$room]}}"
  if grep -rnE '#include "files/' "files/$room" | grep -vE "#include \"files/($allowed)/" >&2; then layered=false; fi
done
$layered && ! grep -rnE '#include "(engine/kernels/|cli/[a-z_]+\.h)' files | grep -vE '"cli/(exit_status|swappable)\.h"' ||
  { echo "files/: an include against the layering (HACKING.md)" >&2; exit 1; }
echo "layering: each room of files/ includes only the rooms below it"

# The project's own line ends, checked as its pre-commit hook checks a
# commit's files: every tracked file, by both rules.
cmake --build build/test --target lnmap-files >/dev/null
listing=$(git ls-files -z | build/test/lnmap-files --check -v --gitattributes --editorconfig --files0-from=-) ||
  { grep -v ': unchanged$' <<<"$listing" >&2; exit 1; }
echo "line ends: as .gitattributes and .editorconfig give them"

# The README shows the one list of packages that its test command and .ci/run install.
shown=$(sed -n 's/^Packages: //p' README.md)
[ "$shown" = "$(tr '\n' ' ' < tests/packages.txt | sed 's/ $//')" ] ||
  { echo "README.md's Packages line differs from tests/packages.txt" >&2; exit 1; }
grep -qxF 'apt-get install -y $(cat tests/packages.txt)' README.md && grep -qxF 'bash tests/all.sh' README.md ||
  { echo "README.md's test command does not install tests/packages.txt and run tests/all.sh" >&2; exit 1; }
echo "package list: the README shows tests/packages.txt"

# The README's Installing command installs every build dependency of the
# Debian package (debhelper-compat comes with debhelper).
installing=$(grep -A1 '^apt-get install -y dpkg-dev' README.md | head -1)
needed=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed '$d' | sed 's/^Build-Depends://' |
  tr ',' '\n' | sed 's/[(<].*//; s/ //g' | sed 's/^debhelper-compat$/debhelper/' | grep -v '^$')
for p in $needed; do
  grep -qw -- "$p" <<<"$installing" || { echo "README.md's Installing command lacks $p (debian/control)" >&2; exit 1; }
done
echo "installing: the README installs every build dependency"
