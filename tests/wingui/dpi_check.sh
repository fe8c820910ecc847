#!/usr/bin/env bash
# Runs a Windows test program of the cross build at another DPI, in a wine prefix of its own.
#
#   dpi_check.sh setup   BUILD_DIR DPI                  make (or reuse) the prefix, set its DPI
#   dpi_check.sh run     BUILD_DIR DPI PROGRAM [ARGS]   run PROGRAM there, HX_EXPECT_DPI=DPI
#   dpi_check.sh cleanup BUILD_DIR DPI                  stop the prefix's wineserver
#
# wine reads the DPI (HKCU\Control Panel\Desktop\LogPixels) when a program starts, for the whole
# prefix, so each DPI gets its own prefix under BUILD_DIR/wine-dpi/DPI (a copy of the build tree's
# prefix template, kept for the next run). The programs share the build tree's X display.
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
action=$1 build=$(cd "$2" && pwd) dpi=$3
shift 3
case "$dpi" in
'' | *[!0-9]*) echo "dpi_check: DPI must be a number, not '$dpi'" >&2; exit 2 ;;
esac
winerun="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/wine-run.sh"
dir="$build/wine-dpi/$dpi"

# The display of the build tree's own prefix (started if need be); wine-run.sh then uses it for
# the private prefix too instead of starting an X server of its own.
display() {
    # Assigned first: a failed set-up then stops the script instead of leaving wine unset.
    wine_env=$("$winerun" --env "$build")
    eval "$wine_env"
    export DISPLAY
}

case "$action" in
setup)
    mkdir -p "$dir"
    display
    "$winerun" --start "$dir"
    # Same settings as wine-run.sh gives the program, and the DPI.
    wine_env=$("$winerun" --env "$dir")
    eval "$wine_env"
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >/dev/null 2>&1
    ;;
run)
    [ $# -ge 1 ] || { echo "dpi_check: run needs a program" >&2; exit 2; }
    [ -d "$dir/wine/prefix" ] || { echo "dpi_check: no prefix for $dpi DPI (setup first)" >&2; exit 1; }
    display
    HX_EXPECT_DPI=$dpi exec "$winerun" --build "$dir" "$@"
    ;;
cleanup)
    [ -d "$dir" ] || exit 0
    "$winerun" --stop "$dir"
    ;;
*)
    echo "dpi_check: unknown action '$action'" >&2
    exit 2
    ;;
esac
