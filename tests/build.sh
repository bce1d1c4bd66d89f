#!/usr/bin/env bash
# Builds as a packager does. A bare configure (no preset, no options) on a
# machine without GoogleTest and Google Benchmark builds the filter and says
# in one line what it skipped, while the test presets refuse to skip. Two
# builds of the same sources in different folders, with SOURCE_DATE_EPOCH
# set, give a byte-identical lnmap and .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
no_test_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

cmake -S . -B "$work/bare" "${no_test_libraries[@]}" > "$work/bare.log"
cmake --build "$work/bare" > /dev/null
grep -q 'GoogleTest not found: the tests are not built' "$work/bare.log"
grep -q 'Google Benchmark not found: the engine benchmarks are not built' "$work/bare.log"
out=$(printf 'a\r\nb' | "$work/bare/lnmap" -fdos -tunix 2>/dev/null)
[ "$out" = $'a\nb' ] || { echo "bare build converted wrongly" >&2; exit 1; }
echo "bare configure without the test libraries: builds lnmap, skips tests and benchmarks with a message"

# Hardening: a bare build gets it; a caller's own flags (as dpkg-buildflags
# passes them) are kept as they are, never overridden by ours.
hardening() {  # $1: build folder; prints the hardening flags in its compile and link commands
  ninja -C "$1" -t commands lnmap | grep -oE -- '-U_FORTIFY_SOURCE|-D_FORTIFY_SOURCE=[0-9]|-fstack-protector[-a-z]*|-z,(relro|now|lazy)' |
    sort -u | tr '\n' ' '
}
cmake -S . -B "$work/hardened" -G Ninja -DBUILD_TESTING=OFF > /dev/null
flags=$(hardening "$work/hardened")
[ "$flags" = "-D_FORTIFY_SOURCE=2 -U_FORTIFY_SOURCE -fstack-protector-strong -z,now -z,relro " ] ||
  { echo "bare build hardening: $flags" >&2; exit 1; }
CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3 -fstack-protector-all" LDFLAGS="-Wl,-z,lazy" \
  cmake -S . -B "$work/caller" -G Ninja -DBUILD_TESTING=OFF > /dev/null
flags=$(hardening "$work/caller")
[ "$flags" = "-D_FORTIFY_SOURCE=3 -fstack-protector-all -z,lazy -z,relro " ] ||
  { echo "a caller's flags were overridden: $flags" >&2; exit 1; }
echo "hardening: a bare build is hardened; a caller's fortify level, stack protector and binding are kept"

if cmake --preset test -B "$work/required" "${no_test_libraries[@]}" > "$work/required.log" 2>&1; then
  echo "the test preset configured without GoogleTest" >&2
  exit 1
fi
echo "test preset without GoogleTest: configure fails, as it must"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1766000000)}
for copy in one two/deeper; do
  mkdir -p "$work/$copy/src"
  git ls-files -z | xargs -0 cp --parents -t "$work/$copy/src"
  cmake -S "$work/$copy/src" -B "$work/$copy/build" -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$work/$copy/build" > /dev/null
  (cd "$work/$copy/build" && cpack > /dev/null 2>&1)
done
cmp "$work/one/build/lnmap" "$work/two/deeper/build/lnmap"
cmp "$work/one/build/"lnmap_*.deb "$work/two/deeper/build/"lnmap_*.deb
echo "reproducible: lnmap and the .deb are byte-identical from two folders (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
