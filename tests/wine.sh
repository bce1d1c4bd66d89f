# Sourced by the Windows tests: Wine in $wine, quiet, in a prefix of its own
# (WINEPREFIX where set), started once.
wine=${WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d)}
"$wine" wineboot --init >/dev/null 2>&1 || true
