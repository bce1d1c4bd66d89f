#!/usr/bin/env bash
# Installs the filter the ways a user does and runs the installed copy:
# cmake --install under a temporary prefix, and the .deb built by CPack
# through dpkg (as root; otherwise its files are unpacked into a temporary
# root). Also checks that the manual page renders without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
groff -t -man -ww -z doc/lnmap.1
if command -v mandoc >/dev/null; then mandoc -Tlint -Wwarning doc/lnmap.1; fi
echo "manual page: renders cleanly"

cmake --workflow --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_installed() {  # $1: the installed binary, $2: the installed manual page
  [ -f "$2" ] || { echo "missing manual page $2" >&2; exit 1; }
  "$1" -? 2>/dev/null
  out=$(printf 'one\r\ntwo\r\n' | "$1" -fdos -tunix 2>/dev/null | od -An -c | tr -s ' ')
  [ "$out" = " o n e \n t w o \n" ] || { echo "installed $1 converted wrongly: $out" >&2; exit 1; }
}

cmake --install build/release --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix/bin/lnmap" "$work/prefix/share/man/man1/lnmap.1"
echo "cmake --install: bin/lnmap and share/man/man1/lnmap.1 work"

(cd build/release && cpack >/dev/null)
deb=$(ls build/release/lnmap_*.deb)
if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null; then
  dpkg -i "$deb" >/dev/null
  check_installed /usr/bin/lnmap /usr/share/man/man1/lnmap.1
  dpkg -r lnmap >/dev/null
  echo "$deb: installs with dpkg -i, runs, and removes"
else
  dpkg-deb -x "$deb" "$work/root"
  check_installed "$work/root/usr/bin/lnmap" "$work/root/usr/share/man/man1/lnmap.1"
  echo "$deb: unpacked and ran (not root, so not installed)"
fi
