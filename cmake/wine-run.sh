#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine64, in a wine prefix kept in the build tree.
#
#   wine-run.sh [--build DIR] PROGRAM.exe [ARGS...]   run it (the CMake emulator of the cross build)
#   wine-run.sh --start DIR                           create/warm the prefix, start server and display
#   wine-run.sh --stop DIR                            stop the wineserver and the Xvfb it started
#   wine-run.sh --env DIR                             print the environment as shell exports
#   wine-run.sh --log FILE                            filter: wine's own messages on standard input
#                                                     go to FILE, every other line to standard error
#
# DIR is the build directory; without --build it is found by walking up from PROGRAM to the folder
# that holds CMakeCache.txt. The prefix lives in DIR/wine/prefix and is created once, under a lock,
# so tests that ctest runs in parallel share it. The wineserver is started persistent (-p) so each
# program starts in well under a second; `--stop DIR` ends it (call it after the test run).
# When DISPLAY is unset, one Xvfb is started for the build tree and used by every program.
#
# Wine's own messages (errors, exceptions: the channels in HX_WINE_CHANNELS) are kept apart from
# the program's output. A program run here that fails leaves them in DIR/artifacts/wine-*.log; the
# wineserver's and the prefix services' go to DIR/wine/prefix.log. Scripts that run `wine` themselves
# do the same with `export WINEDEBUG=$HX_WINE_CHANNELS` and `exec 2> >(wine-run.sh --log FILE)`.
# Set HX_WINE_CHANNELS (a WINEDEBUG value) to look closer, e.g. -all,err+all,+seh,+process.
set -Eeuo pipefail
# A set-up step that fails (a server that will not start, a prefix that cannot be copied) says
# which; its own messages may be in the prefix's log.
trap 'echo "wine-run: line $LINENO: \"$BASH_COMMAND\" exited with $?; see ${state:-?}/prefix.log" >&2' ERR

# The build tree holding DIR (the folder with CMakeCache.txt), or DIR itself.
tree_of() {
    local d=$1
    while [ "$d" != "/" ]; do
        [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
        d=$(dirname "$d")
    done
    echo "$1"
}

find_build_dir() {
    local d
    d=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || d=$PWD
    tree_of "$d"
}

setup_env() {
    build=$1
    state="$build/wine"
    mkdir -p "$state"
    export WINEPREFIX="$state/prefix"
    # Errors and exceptions: enough to tell why a program ended without a word. The leading -all
    # also keeps Debian's wine wrapper from printing its wine32 hint on every start.
    export HX_WINE_CHANNELS=${HX_WINE_CHANNELS:--all,err+all,+seh}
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
    # -noreset: between two programs no client may be connected, and an X server that resets then
    # refuses the programs that connect meanwhile.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac -noreset \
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

# One booted prefix per build tree, with the settings every prefix needs; its server is stopped so
# that the registry is on disk before it is copied.
make_template() {
    local tpl=$1
    [ -f "$tpl/.hx-ready" ] && return
    rm -rf "$tpl"
    WINEPREFIX=$tpl wineboot -i </dev/null >/dev/null 2>>"$state/prefix.log" 9>&- 8>&- || true
    # Without a window manager every window close stalls unless wine manages no windows itself.
    WINEPREFIX=$tpl wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1 9>&- 8>&-
    WINEPREFIX=$tpl wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' \
        /t REG_SZ /d 'Noto Sans CJK JP' /f </dev/null >/dev/null 2>&1 9>&- 8>&-
    WINEPREFIX=$tpl wineserver -w
    touch "$tpl/.hx-ready"
}

# A prefix from the template. The system's binaries (most of the 700 MB) are hard links: wine
# never writes them in place. Everything else (registry, ini files, user folders) is a real copy.
copy_prefix() {
    local tpl=$1 dst=$2 f
    rm -rf "$dst" "$dst.tmp"
    cp -al "$tpl" "$dst.tmp"
    rm -f "$dst.tmp/wineserver"
    while IFS= read -r -d '' f; do
        cp -p --remove-destination "$tpl/$f" "$dst.tmp/$f"
    done < <(cd "$tpl" && find . -type f ! -name wineserver \
        ! \( -path './drive_c/windows/*' -size +64k \) -print0)
    mv "$dst.tmp" "$dst"
}

# The build tree's template (made once, under a lock of its own) copied to this prefix.
create_prefix() {
    local tpl
    tpl="$(tree_of "$build")/wine/template"
    mkdir -p "$(dirname "$tpl")"
    exec 8>"$tpl.lock"
    flock 8
    make_template "$tpl"
    copy_prefix "$tpl" "$WINEPREFIX"
    flock -u 8
    exec 8>&-
}

# A persistent server and the prefix's services. wineboot brings the services up now, with no
# terminal or pipe of a caller inherited, so they never keep a test's output open.
start_server() {
    wineserver -p </dev/null >/dev/null 2>>"$state/prefix.log" 9>&-
    wineboot </dev/null >/dev/null 2>>"$state/prefix.log" 9>&- || true
}

# Prefix, persistent server and display, made once under a lock.
start() {
    exec 9>"$state/lock"
    flock 9
    ensure_display
    if [ ! -f "$WINEPREFIX/.hx-ready" ]; then
        create_prefix
        start_server
    elif [ -f "$state/headless" ] && server_running; then
        # A listing's server has no display behind its desktop: programs need one that has.
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        start_server
    elif ! server_running; then
        start_server
    fi
    rm -f "$state/headless"
    echo "$DISPLAY" >"$state/display-in-use"
    mkdir -p "$build/artifacts"
    flock -u 9
    exec 9>&-
}

# Listing a test program's cases (when it is built) needs no display and leaves nothing behind:
# when no server runs, one is started that ends 10 s after its last program.
start_listing() {
    exec 9>"$state/lock"
    flock 9
    [ -f "$WINEPREFIX/.hx-ready" ] || create_prefix
    if ! server_running; then
        touch "$state/headless"
        wineserver -p10 </dev/null >/dev/null 2>>"$state/prefix.log" 9>&-
        wineboot </dev/null >/dev/null 2>>"$state/prefix.log" 9>&- || true
    fi
    mkdir -p "$build/artifacts"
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
    rm -f "$state/display-in-use" "$state/headless"
    flock -u 9
}

# Lines in the format of wine's debug channels ("0024:err:module:...") go to the file; every
# other line passes to standard error as it comes.
# A loader failure before the program's first instruction (the shared user data or the first
# TEB cannot be mapped, seen on loaded machines) is also noted in the file LOADER, when given.
split_log() {
    awk -v file="$1" -v loader="${2:-}" 'BEGIN { printf "" >file }
        loader != "" && /failed to map the shared user data|virtual_alloc_first_teb/ {
            print >loader; fflush(loader) }
        /^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]:)?(err|warn|fixme|trace):/ {
            print >file; fflush(file); next }
        { print >"/dev/stderr"; fflush("/dev/stderr") }'
}

case "${1:-}" in
--log)
    [ $# -ge 2 ] || { echo "usage: $0 --log FILE" >&2; exit 2; }
    split_log "$2"
    exit 0
    ;;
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
        printf 'export HX_WINE_CHANNELS=%q\n' "$HX_WINE_CHANNELS"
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
    sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    setup_env "$(find_build_dir "$1")"
    ;;
esac

if [ "${2:-}" = --gtest_list_tests ]; then start_listing; else start; fi
# The run's wine messages are kept only when it fails, under a name no parallel run shares.
log="$state/logs/$(basename "$1" .exe).$$.log"
mkdir -p "$state/logs"
# A program that wine could not even start ran none of its code: start it again, twice at most.
loader="$state/logs/$(basename "$1" .exe).$$.loader"
for attempt in 1 2 3; do
    rc=0
    rm -f "$loader"
    { WINEDEBUG=$HX_WINE_CHANNELS wine "$@" 2>&1 1>&4 4>&- | split_log "$log" "$loader"; } 4>&1 || rc=$?
    if [ "$rc" -eq 0 ] || [ ! -s "$loader" ] || [ "$attempt" -eq 3 ]; then break; fi
    echo "wine-run: wine could not start $(basename "$1") (exit $rc): starting it again" >&2
done
rm -f "$loader"
if [ "$rc" -ne 0 ] && [ -s "$log" ]; then
    kept="$build/artifacts/wine-$(basename "$log")"
    mv "$log" "$kept"
    echo "wine-run: $(basename "$1") exit $rc; wine's messages: $kept" >&2
else
    rm -f "$log"
    [ "$rc" -eq 0 ] || echo "wine-run: $(basename "$1") exit $rc; no messages from wine" >&2
fi
exit "$rc"
