#!/usr/bin/env bash
# lnmap-files.exe under Wine, against the native build on the same trees:
# non-ASCII names and a path past 300 characters, binary and LF files left
# alone, read-only and hidden files converted and kept so, no temporary
# left, a second run that writes nothing, --check, --info --json's UTF-8
# names, --files0-from with a missing name, a file another program holds
# open without sharing, a kill mid-write, a console, -p, a stream, git, and
# the options this build lacks; and the zip. Expects the windows workflow run (tests/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tests/wine.sh
source tests/wine.sh

exe=$PWD/build/windows/lnmap-files.exe
native=$PWD/build/release/lnmap-files
filter=$PWD/build/release/lnmap
cmake --build build/release --target lnmap lnmap-files >/dev/null
work=$(mktemp -d)
holder=
trap 'exec 7>&- 2>/dev/null || true; rm -rf "$work"' EXIT
for helper in hold_open fake_git; do
  x86_64-w64-mingw32-g++-posix -municode -static -O1 "tests/$helper.cpp" -o "$work/$helper.exe"
done

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The zip: both programs, which need no DLL but Windows' own, and their
# manual pages as text. The tests run the lnmap-files.exe it holds.
zip=$(ls build/windows/lnmap-*-windows-x86_64.zip)
unzip -q -d "$work/zip" "$zip"
unpacked=$work/zip  # its files at the top, for a folder on PATH
for file in lnmap.exe lnmap-files.exe lnmap.1.txt lnmap-files.1.txt changelog.txt copyright.txt; do
  [ -s "$unpacked/$file" ] || fail "the zip lacks $file"
done
grep -q -e '--gitattributes' "$unpacked/lnmap-files.1.txt" || fail "lnmap-files.1.txt is not the manual page"
# Windows' own libraries alone (lnmap-files matches names by shlwapi's
# PathMatchSpecW).
for program in lnmap.exe lnmap-files.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$unpacked/$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  for dll in $dlls; do
    case $program:${dll,,} in *:kernel32.dll | *:msvcrt.dll | lnmap-files.exe:shlwapi.dll) ;; *) fail "$program needs $dll" ;; esac
  done
done
exe=$unpacked/lnmap-files.exe
files() { "$wine" "$exe" "$@"; }
nocr() { tr -d '\r'; }
attributes() { "$wine" attrib "$1" | cut -c1-12; }  # the attribute letters of one file

# The tree: names in several scripts, a path of 330 characters, text with
# CR LF, LF and lone CRs, binary, empty, read-only and hidden files, a file
# with two hard links, and a version control folder (.hg).
tree() {
  local top=$1 long
  long=$(printf 'd%.0s' $(seq 1 60))
  mkdir -p "$top/ünï €/日本" "$top/$long/$long/$long/$long/$long/ü"
  printf 'caf\xc3\xa9\r\nna\xc3\xafve\r\n' > "$top/ünï €/naïve ☃.txt"
  printf 'one\r\ntwo\rthree\n' > "$top/ünï €/日本/mixed.txt"
  printf 'deep\r\nfile\r\n' > "$top/$long/$long/$long/$long/$long/ü/long name ☃.txt"
  printf 'unix\nonly\n' > "$top/lf.txt"
  printf 'bin\r\n\0\r\n' > "$top/binary.dat"
  : > "$top/empty.txt"
  printf 'read\r\nonly\r\n' > "$top/read-only.txt"
  chmod 444 "$top/read-only.txt"
  printf 'hidden\r\n' > "$top/hidden.txt"
  printf 'linked\r\n' > "$top/linked.txt"
  ln "$top/linked.txt" "$top/linked again.txt"
  mkdir "$top/.hg"
  printf 'version control\r\n' > "$top/.hg/hgrc"
}
tree "$work/win"
tree "$work/native"
(cd "$work/win" && "$wine" attrib +h hidden.txt >/dev/null)
long_path=$(cd "$work/win" && find . -name 'long name*')
[ "${#long_path}" -gt 300 ] || fail "the long path is only ${#long_path} characters"

cd "$work/win"
status=0; files -r -t unix . > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "-r -t unix: status $status: $(cat "$work/err")"
(cd "$work/native" && "$native" -r -t unix .) 2>/dev/null
diff -r "$work/native" "$work/win" > "$work/diff" || fail "the tree differs from the native build's: $(cat "$work/diff")"
[ "$(stat -c %a read-only.txt)" = 444 ] || fail "read-only.txt is no longer read-only: $(stat -c %a read-only.txt)"
case $(attributes hidden.txt) in *H*) ;; *) fail "hidden.txt lost its hidden attribute: $(attributes hidden.txt)" ;; esac
left=$(find . -name '.lnmap-files-*')
[ -z "$left" ] || fail "temporary files left: $left"

# A second run writes nothing: every file as it was, to the nanosecond.
find . -type f -exec stat -c '%n %y %s' {} + | sort > "$work/before"
status=0; files -v -r -t unix . > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "second run: status $status"
cat "$work/out" "$work/err" | nocr | grep -q '^lnmap-files: 0 converted, 7 unchanged; left alone: 1 binary, 2 hard-linked' ||
  fail "second run's summary: $(cat "$work/out" "$work/err" | nocr | tail -1)"
find . -type f -exec stat -c '%n %y %s' {} + | sort > "$work/after"
cmp -s "$work/before" "$work/after" || fail "the second run changed files: $(diff "$work/before" "$work/after")"

# --check: 1 while a file would change, 0 once none would.
status=0; files --check -r -t dos . > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "--check -t dos: status $status"
grep -q 'naïve ☃.txt' "$work/out" || fail "--check names no file in UTF-8: $(cat "$work/out")"
# Only the files of several links, which converting leaves alone, would still change.
status=0; files --check -r -t unix . > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] && [ "$(nocr < "$work/out" | sort)" = "$(printf 'linked again.txt\nlinked.txt')" ] ||
  fail "--check -t unix after the conversion: status $status: $(cat "$work/out")"

# A folder named with backslashes is told with them throughout.
files --info -r 'ünï €\日本' 2>/dev/null | nocr > "$work/out" || true
grep -q '^ünï €\\日本\\mixed.txt: ' "$work/out" && ! grep -q '/' "$work/out" ||
  fail "a folder named with backslashes is told with mixed separators: $(cat "$work/out")"
files --info -r 'ünï €\' 2>/dev/null | nocr > "$work/out" || true
grep -q '^ünï €\\日本\\mixed.txt: ' "$work/out" && ! grep -q '/' "$work/out" ||
  fail "a folder named with a backslash at its end: $(cat "$work/out")"

# --info --json: the same records as the native build's, names in UTF-8.
files --info --json -r . 2>/dev/null | nocr | sort > "$work/json-win"
(cd "$work/native" && "$native" --info --json -r .) 2>/dev/null | sort > "$work/json-native"
cmp -s "$work/json-native" "$work/json-win" || fail "--info --json differs: $(diff "$work/json-native" "$work/json-win")"
grep -q '"file":"ünï €/naïve ☃.txt"' "$work/json-win" || fail "--json's names are not UTF-8"

# A long path as the operand itself, relative to the current folder.
printf 'deep\r\nagain\r\n' > "$long_path"
status=0; files -t unix "$long_path" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "a long relative operand: status $status: $(cat "$work/err")"
cmp -s "$long_path" <(printf 'deep\nagain\n') || fail "a long relative operand was not converted"

# --files0-from with a name that is missing: the rest converted, it named.
printf 'a\r\n' > a.txt
printf 'b\r\n' > "b ☃.txt"
printf 'a.txt\0missing ☃.txt\0b ☃.txt\0' > "$work/list"
status=0; files --files0-from="$(winepath -w "$work/list" 2>/dev/null || echo "Z:$work/list")" -t unix \
  > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 4 ] || fail "--files0-from with a missing name: status $status"
grep -q 'missing ☃.txt: No such file or directory' "$work/err" || fail "the missing name: $(cat "$work/err")"
[ "$(cat a.txt "b ☃.txt")" = "$(printf 'a\nb')" ] || fail "--files0-from left the other names unconverted"

# A file another program holds open without sharing fails alone.
printf 'held\r\n' > held.txt
printf 'free\r\n' > free.txt
mkfifo "$work/hold"
"$wine" "$work/hold_open.exe" held.txt < "$work/hold" > "$work/holding" &
holder=$!
exec 7> "$work/hold"
for _ in $(seq 100); do grep -q held "$work/holding" && break; sleep 0.1; done
grep -q held "$work/holding" || fail "the file could not be held open"
status=0; files -t unix held.txt free.txt > "$work/out" 2> "$work/err" || status=$?
exec 7>&-
wait "$holder" || true
[ "$status" = 4 ] || fail "a file held open: status $status"
grep -q 'held.txt: in use by another program' "$work/err" || fail "a file held open: $(cat "$work/err")"
[ "$(od -An -c held.txt | tr -d ' ')" = 'held\r\n' ] || fail "the held file changed"
[ "$(od -An -c free.txt | tr -d ' ')" = 'free\n' ] || fail "the free file beside it was not converted"

# A kill while the new content is written leaves the original as it was
# and no temporary: Windows deletes it with the last handle.
exec 3>&2
{  # without the shell's word of the job it kills
  mkdir "$work/kill"
  yes 'a line of text to convert' | head -c 800000000 | "$filter" -funix -tdos > "$work/kill/big.txt" 2>/dev/null || true
  sum=$(md5sum < "$work/kill/big.txt")
  (cd "$work/kill" && exec "$wine" "$exe" -t unix big.txt) 2>/dev/null &
  converting=$!
  for _ in $(seq 2000); do
    [ -z "$(find "$work/kill" -name '.lnmap-files-*' -size +1M)" ] || break
    sleep 0.005
  done
  pkill -KILL -f 'lnmap-files.exe -t unix big.txt' || fail "the conversion ended before it could be killed" 2>&3
  { wait "$converting"; } 2>/dev/null || true
  sleep 1
  left=$(find "$work/kill" -name '.lnmap-files-*')
  [ -z "$left" ] || fail "a kill left a temporary: $left" 2>&3
  [ "$(md5sum < "$work/kill/big.txt")" = "$sum" ] || fail "a kill changed the original" 2>&3
} 2>/dev/null
rm -rf "$work/kill"

# On a console (Wine's, on a pseudo-terminal): a name as its characters,
# whatever the console's code page, and the progress line.
mkdir "$work/console"
printf 'a\r\n' > "$work/console/console ☃ ü.txt"
yes 'a line of text to convert' | head -c 400000000 | "$filter" -funix -tdos > "$work/console/big.txt" 2>/dev/null || true
shown() { sed -E 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'; }
(cd "$work/console" && script -qc "'$wine' '$exe' -v -t unix 'console ☃ ü.txt' big.txt" /dev/null < /dev/null) |
  shown > "$work/console.out"
grep -q 'console ☃ ü.txt: converted' "$work/console.out" || fail "a name on a console: $(cat -v "$work/console.out")"
grep -q 'lnmap-files: [0-2] of 2 files' "$work/console.out" || fail "no progress line on a console: $(cat -v "$work/console.out")"
rm -rf "$work/console"

# -p keeps the times; a stream goes through in binary.
printf 'old\r\n' > old.txt
touch -d '2001-02-03 04:05:06.5' old.txt
files -p -t unix old.txt 2>/dev/null
[ "$(stat -c %y old.txt)" = '2001-02-03 04:05:06.500000000 +0000' ] || fail "-p: $(stat -c %y old.txt)"
printf 'a\r\nb\rc\n' | files -t dos - > "$work/stream" 2>/dev/null
cmp -s "$work/stream" <(printf 'a\r\nb\r\nc\r\n') || fail "a stream: $(od -c "$work/stream")"

# Markdown's hard breaks kept in the files the patterns name, matched by
# Windows without regard to case.
printf 'hard  \nbreak  \n' > NOTES.MD
printf 'hard  \nbreak  \n' > notes.txt
files -t unix --trailing-whitespace=remove --keep-markdown-breaks NOTES.MD notes.txt 2>/dev/null
cmp -s NOTES.MD <(printf 'hard  \nbreak\n') || fail "--keep-markdown-breaks: $(od -c NOTES.MD)"
cmp -s notes.txt <(printf 'hard\nbreak\n') || fail "--keep-markdown-breaks, a name not matched: $(od -c notes.txt)"

# --gitattributes runs the git.exe found on PATH, here a stand-in
# (tests/fake_git.cpp) in a working tree whose path holds spaces: *.sh gets
# LF, the rest CR LF, also over a request longer than a pipe holds.
mkdir -p "$work/bin" "$work/repo with space/sub"
cp "$work/fake_git.exe" "$work/bin/git.exe"
cd "$work/repo with space"
printf 'a\nb\n' > a.txt
printf 'a\r\nb\r\n' > sub/s.sh
for i in $(seq 1 1500); do printf 'line\n' > "many $i.txt"; done
status=0
WINEPATH="Z:$work/bin" files -j 2 --gitattributes -r . > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "--gitattributes: status $status: $(head -3 "$work/err")"
cmp -s a.txt <(printf 'a\r\nb\r\n') || fail "--gitattributes: a.txt: $(od -c a.txt)"
cmp -s sub/s.sh <(printf 'a\nb\n') || fail "--gitattributes: sub/s.sh: $(od -c sub/s.sh)"
cmp -s "many 1500.txt" <(printf 'line\r\n') || fail "--gitattributes: many 1500.txt: $(od -c "many 1500.txt")"
cd "$work/win"

# What this build can't do is said, with status 2: the EditorConfig library
# is not built in, and git is looked for on PATH only.
status=0; files --editorconfig -t unix free.txt > /dev/null 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "--editorconfig: status $status"
grep -q 'built without the EditorConfig library' "$work/err" || fail "--editorconfig: $(cat "$work/err")"
status=0; files --gitattributes -t unix free.txt > /dev/null 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "--gitattributes without git: status $status"
grep -q -e "--gitattributes: can't run git: No such file or directory" "$work/err" ||
  fail "--gitattributes without git: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "windows: lnmap-files: $failures failed" >&2
  exit 1
fi
echo "windows: lnmap-files.exe under Wine converts as the native build, keeps read-only and hidden, fails a held file alone"
