#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine64, in a wine prefix kept in the build tree.
#
#   wine-run.sh [--build DIR] PROGRAM.exe [ARGS...]   run it (the CMake emulator of the cross build)
#   wine-run.sh --start DIR                           create/warm the prefix, start server and display
#   wine-run.sh --stop DIR                            stop the wineserver and the Xvfb it started
#   wine-run.sh --env DIR                             print the environment as shell exports
#
# DIR is the build directory; without --build it is found by walking up from PROGRAM to the folder
# that holds CMakeCache.txt. The prefix lives in DIR/wine/prefix and is created once, under a lock,
# so tests that ctest runs in parallel share it. The wineserver is started persistent (-p) so each
# program starts in well under a second; `--stop DIR` ends it (call it after the test run).
# When DISPLAY is unset, one Xvfb is started for the build tree and used by every program.
set -euo pipefail

find_build_dir() {
    local d
    d=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || d=$PWD
    while [ "$d" != "/" ]; do
        [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
        d=$(dirname "$d")
    done
    echo "$PWD"
}

setup_env() {
    local build=$1
    state="$build/wine"
    mkdir -p "$state"
    export WINEPREFIX="$state/prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    unset WINESERVER 2>/dev/null || true
}

# Xvfb for windows when no display is given; its number is kept in $state/display.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && [ ! -f "$state/xvfb.pid" ]; then
        return
    fi
    if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null &&
        [ -s "$state/display" ]; then
        DISPLAY=":$(cat "$state/display")"
        export DISPLAY
        return
    fi
    rm -f "$state/display" "$state/xvfb.pid"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac \
        3>"$state/display" </dev/null >/dev/null 2>&1 9>&- &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 1 100); do
        [ -s "$state/display" ] && break
        sleep 0.05
    done
    [ -s "$state/display" ] || { echo "wine-run: Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(tr -d '\n' <"$state/display")"
    export DISPLAY
}

server_running() {
    # wineserver -k 0 only asks a running server; it fails when none runs for this prefix.
    wineserver -k0 >/dev/null 2>&1
}

create_prefix() {
    # Order matters: a prefix booted this way starts later programs without delay.
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    wineboot </dev/null >/dev/null 2>&1 9>&- || true
    # Without a window manager every window close stalls unless wine manages no windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 9>&-
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ \
        /d 'Noto Sans CJK JP' /f >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.hx-ready"
}

# Prefix, persistent server and display, made once under a lock.
start() {
    exec 9>"$state/lock"
    flock 9
    ensure_display
    if [ ! -f "$WINEPREFIX/.hx-ready" ]; then
        rm -rf "$WINEPREFIX"
        create_prefix
    elif ! server_running; then
        # wineboot brings up the prefix's services now, with no terminal or pipe of a caller
        # inherited, so they never keep a test's output open.
        wineserver -p </dev/null >/dev/null 2>&1 9>&-
        wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
    echo "$DISPLAY" >"$state/display-in-use"
    flock -u 9
    exec 9>&-
}

stop() {
    exec 9>"$state/lock"
    flock 9
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid" "$state/display"
    fi
    rm -f "$state/display-in-use"
    flock -u 9
}

case "${1:-}" in
--start | --stop | --env)
    [ $# -ge 2 ] || { echo "usage: $0 $1 BUILD_DIR" >&2; exit 2; }
    setup_env "$(cd "$2" && pwd)"
    case "$1" in
    --start) start ;;
    --stop) stop ;;
    --env)
        start
        printf 'export WINEPREFIX=%q WINEDEBUG=%q WINEDLLOVERRIDES=%q WINEARCH=%q DISPLAY=%q\n' \
            "$WINEPREFIX" "$WINEDEBUG" "$WINEDLLOVERRIDES" "$WINEARCH" "$DISPLAY"
        ;;
    esac
    exit 0
    ;;
--build)
    [ $# -ge 3 ] || { echo "usage: $0 --build DIR PROGRAM [ARGS...]" >&2; exit 2; }
    setup_env "$(cd "$2" && pwd)"
    shift 2
    ;;
"" | -h | --help)
    sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    setup_env "$(find_build_dir "$1")"
    ;;
esac

start
exec wine "$@"
