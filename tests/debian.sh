#!/usr/bin/env bash
# Builds the Debian source package's binary package the way a distribution
# does (dpkg-buildpackage, debhelper, dpkg-buildflags' flags), in a copy of
# the tracked sources so that nothing lands beside the checkout; checks it
# with lintian; and runs its autopkgtest against the installed package (the
# null virtualisation server: this machine, as root), removing it after.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -S Version)
mkdir "$work/lnmap-$version"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/lnmap-$version"

# As many jobs as this run may use (its affinity mask), not the machine's
# processors, which dpkg-buildpackage would take.
jobs=$(nproc)
if ! (cd "$work/lnmap-$version" && dpkg-buildpackage -us -uc -b -j"$jobs") > "$work/build.log" 2>&1; then
  # The tests run verbose: each failed test's own output, by its number.
  failed=$(sed -n '/The following tests FAILED:/,$p' "$work/build.log" | sed -n 's/^[[:space:]]*\([0-9]\+\) - .*/\1/p')
  for n in $failed; do
    echo "--- test $n's output:" >&2
    grep -E "^$n: " "$work/build.log" >&2 || true
  done
  tail -n 60 "$work/build.log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
deb=$(ls "$work"/lnmap_"$version"_*.deb)
changes=$(ls "$work"/lnmap_"$version"_*.changes)
ran=$(grep -m1 'tests passed' "$work/build.log") || { echo "the package build ran no tests" >&2; exit 1; }
echo "dpkg-buildpackage -us -uc -b: $(basename "$deb"); its build ran the quick tests: $ran"
grep -E '^ *(Depends|Version|Maintainer):' < <(dpkg-deb -f "$deb") || true

# The package's binary carries the distribution's fortify level, not one of ours.
flags=$(grep -m1 -o -- '-D_FORTIFY_SOURCE=[0-9]' < <(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) || true)
count=$(grep -c -- "-U_FORTIFY_SOURCE" "$work/build.log" || true)
[ "$count" = 0 ] || { echo "the package build forced a fortify level over $flags" >&2; exit 1; }

# Every tag of severity warning or error fails; informational ones are shown.
lintian --fail-on error,warning --display-info "$changes"
echo "lintian: no error or warning on $(basename "$changes")"

if [ "$(id -u)" = 0 ]; then
  status=0
  autopkgtest --no-built-binaries "$deb" "$work/lnmap-$version" -- null > "$work/autopkgtest.log" 2>&1 || status=$?
  dpkg -r lnmap > /dev/null 2>&1 || true
  grep -E '^(conversions|files) +' "$work/autopkgtest.log" || true
  if [ "$status" -ne 0 ]; then
    cat "$work/autopkgtest.log" >&2
    echo "autopkgtest failed with status $status" >&2
    exit 1
  fi
  echo "autopkgtest (null): passed"
else
  echo "autopkgtest not run: it installs the package, which needs root" >&2
  [ -z "${CI:-}" ] || exit 1
fi
