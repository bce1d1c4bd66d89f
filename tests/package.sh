#!/usr/bin/env bash
# Installs the filter the ways a user does and runs the installed copy:
# cmake --install under a temporary prefix, and the .deb built by CPack
# through dpkg (as root; otherwise its files are unpacked into a temporary
# root). Checks that the manual pages render without warnings (groff,
# mandoc -Tlint), that lintian finds nothing in the package, that the
# banner, the manual page and the package carry the one version and date
# of debian/changelog, and that a packager's maintainer reaches the package
# and its changelog.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release >/dev/null
for page in build/release/lnmap.1 build/release/lnmap-files.1; do
  groff -t -man -ww -z "$page"
  mandoc -Tlint -Wwarning "$page"
done
echo "manual pages: groff and mandoc -Tlint find nothing"

# The filter needs the C library alone: no C++ runtime to load at start-up
# (a function-local static with a guard, or an exception, would pull it in).
needed=$(objdump -p build/release/lnmap | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || { echo "build/release/lnmap needs more than libc: $needed" >&2; exit 1; }
echo "build/release/lnmap needs only libc.so.6"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -S Version)
date=$(date -u -d "$(dpkg-parsechangelog -S Date)" +%F)
[ -n "$version" ] && [ -n "$date" ] || { echo "no version or date in debian/changelog" >&2; exit 1; }

check_installed() {  # $1: the installed binary, $2: the root the documents are under
  for f in share/man/man1/lnmap.1.gz share/man/man1/lnmap-files.1.gz share/doc/lnmap/copyright \
    share/doc/lnmap/changelog.gz; do
    [ -f "$2/$f" ] || { echo "missing $2/$f" >&2; exit 1; }
  done
  # Whole outputs are taken before they are looked at: a reader that stops
  # early (grep -q, head) would end the writer by SIGPIPE, and pipefail
  # would fail the script on that race.
  page=$(zcat "$2/share/man/man1/lnmap.1.gz")
  grep -q "^\.TH LNMAP 1 $date \"lnmap $version\"" <<<"$page" ||
    { echo "manual page does not carry version $version of $date" >&2; exit 1; }
  usage=$("$1" -? 2>&1 >/dev/null)
  banner=${usage%%$'\n'*}
  [ "$banner" = "End-of-line mapping filter (lnmap $version)" ] ||
    { echo "installed $1 says: $banner" >&2; exit 1; }
  out=$(printf 'one\r\ntwo\r\n' | "$1" -fdos -tunix 2>/dev/null | od -An -c | tr -s ' ')
  [ "$out" = " o n e \n t w o \n" ] || { echo "installed $1 converted wrongly: $out" >&2; exit 1; }
  [ "$("$1-files" --version)" = "lnmap-files (lnmap) $version" ] || { echo "installed $1-files: no version" >&2; exit 1; }
  printf 'one\r\ntwo\r\n' > "$work/in-place.txt"
  "$1-files" -fdos -tunix "$work/in-place.txt"
  out=$(od -An -c "$work/in-place.txt" | tr -s ' ')
  [ "$out" = " o n e \n t w o \n" ] || { echo "installed $1-files converted wrongly: $out" >&2; exit 1; }
}

cmake --install build/release --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix/bin/lnmap" "$work/prefix"
echo "cmake --install: bin/lnmap, its manual page, copyright and changelog work"

rm -f build/release/lnmap_*.deb
(cd build/release && cpack >/dev/null)
deb=$(ls build/release/lnmap_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "$deb: version is not $version" >&2; exit 1; }
if command -v lintian >/dev/null; then
  # Every tag of severity warning or error fails; informational ones are shown.
  lintian --fail-on error,warning --display-info "$deb"
  echo "lintian: no error or warning on $deb"
else
  echo "lintian not installed: package not checked (apt-get install lintian)" >&2
  [ -z "${CI:-}" ] || exit 1
fi
# A packager's maintainer: in the package's control and its changelog's newest
# entry, the older entries as they were.
maintainer="A Packager <packager@example.invalid>"
cmake -S . -B "$work/maintained" -DBUILD_TESTING=OFF -DLNMAP_PACKAGE_MAINTAINER="$maintainer" >/dev/null
cmake --build "$work/maintained" >/dev/null
(cd "$work/maintained" && cpack >/dev/null)
mdeb=$(ls "$work"/maintained/lnmap_*.deb)
[ "$(dpkg-deb -f "$mdeb" Maintainer)" = "$maintainer" ] || { echo "$mdeb: maintainer not set" >&2; exit 1; }
dpkg-deb -x "$mdeb" "$work/mroot"
trailers=$(zcat "$work/mroot/usr/share/doc/lnmap/changelog.gz" | grep '^ -- ')
want=$(grep '^ -- ' debian/changelog | sed "1s/^ -- .*>  / -- $maintainer  /")
[ "$trailers" = "$want" ] || { echo "changelog trailers: $trailers" >&2; exit 1; }
echo "LNMAP_PACKAGE_MAINTAINER: in the package's control and its changelog's newest entry"

if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null; then
  dpkg -i "$deb" >/dev/null
  check_installed /usr/bin/lnmap /usr
  dpkg -r lnmap >/dev/null
  echo "$deb: installs with dpkg -i, runs, and removes"
else
  dpkg-deb -x "$deb" "$work/root"
  check_installed "$work/root/usr/bin/lnmap" "$work/root/usr"
  echo "$deb: unpacked and ran (not root, so not installed)"
fi
