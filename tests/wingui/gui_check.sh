#!/usr/bin/env bash
# GUI checks of KPKN63Update.exe under wine on an X display, driven by hxauto.exe.
#
#   gui_check.sh CHECK KPKN63Update.exe HxLinkKit.dll hxauto.exe BUILD_DIR [kplogger-sim.exe]
#
# CHECK: dialog           the dialog centred on the screen, its texts and layout, Update with no logger (message 1000),
#                         the recovery help behind the link, Esc ends the program (exit code 0)
#        no_control_file  start without UpDateMng.txt: message 1002, then exit code 0
#        close_idle       an idle dialog agrees to a session end and closes on WM_CLOSE
#        worker_box       an image that does not match the control file's hash: message 1019 from
#                         the worker thread, owned by the dialog, then message 1003 with code -2;
#                         and no image at all: message 1005 before the erase question
#        session_end      a session end (WM_QUERYENDSESSION) is allowed at the idle dialog, at the
#                         erase confirmation and at the result box, and refused only while the
#                         transfer runs
#        updating         a whole update against one simulated logger: confirmation 1008,
#                         buttons disabled, Esc, Enter, WM_CLOSE and a session end refused while
#                         the transfer runs, then message 1004 and the logger restarted
# Each check builds a kit folder under BUILD_DIR/wingui/CHECK; screenshots go to
# BUILD_DIR/artifacts.
# shellcheck disable=SC2015  # "test && test || fail": fail is meant whichever test fails
set -Eeuo pipefail
# A step that fails without a word of its own (a screenshot, a copy) still says where.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?; wine: ${winelog:-none}" >&2' ERR

check=$1 exe=$2 dll=$3 hxauto=$4 build=$5 sim=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win/texts.sh
. "$here/../win/texts.sh"
winerun="$here/../../cmake/wine-run.sh"
# shellcheck source=tests/win/sim_stop.sh
. "$here/../win/sim_stop.sh"

# Assigned first: a failed set-up then stops the script instead of leaving wine unset.
wine_env=$("$winerun" --env "$build")
eval "$wine_env"
export LC_ALL=C.UTF-8

kit="$build/wingui/$check"
art="$build/artifacts"
rm -rf "$kit"
mkdir -p "$kit" "$art"
rm -f "$art/fail-$check.png"
# Wine's own messages of this check, kept in the artifacts unless it passes.
winelog="$art/wine-$check.log"
export WINEDEBUG=$HX_WINE_CHANNELS
exec 2> >("$winerun" --log "$winelog")
cp "$exe" "$dll" "$kit/"
head -c 1000 /dev/urandom >"$kit/GM-3hx_Firm.bin"
if [ "$check" != no_control_file ]; then
    printf '#V# 1.02\r\n#X# 00008000\r\n#Y# 0001F000\r\n#E# 00000010\r\n#C# 42\r\n' \
        >"$kit/UpDateMng.txt"
fi

TITLE="$(t IDS_TITLE)(1.02)"
APP=KPKN63Update

fail() {
    echo "FAIL: $*; wine's messages: $winelog" >&2
    # What hxauto printed last, also when its output was being captured.
    [ -f "$kit/hxauto.log" ] && tail -n 3 "$kit/hxauto.log" | sed 's/^/hxauto: /' >&2
    import -window root "$art/fail-$check.png" 2>/dev/null || true
    exit 1
}

# Every wait is bounded generously (a later --timeout still applies to the steps after it): on a
# loaded machine the program has been seen to take more than 10 s to show its dialog.
# Each run is named first, so a check killed by the test's time-out still shows what it awaited.
auto() {
    local rc=0
    echo "run: hxauto $*" >&2
    wine "$kit/$(basename "$hxauto")" --timeout 60000 "$@" | tee -a "$kit/hxauto.log" || rc=$?
    [ "$rc" = 0 ] || fail "hxauto $1 ... failed (exit $rc)"
}
cp "$hxauto" "$kit/"

# The program runs in the background; its exit code is collected at the end.
app=
simpid=
start_app() {
    (cd "$kit" && exec wine ./KPKN63Update.exe) &
    app=$!
}
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    sim_end_on_exit
}
trap cleanup EXIT

# One simulated logger served by kplogger-sim.exe in the kit folder, until stop.flag exists.
start_sim() {
    cp "$sim" "$kit/"
    (cd "$kit" && exec wine ./kplogger-sim.exe --stop-file stop.flag "$@") >"$kit/sim.log" 2>&1 &
    simpid=$!
    for _ in $(seq 1 600); do
        grep -q '^ready' "$kit/sim.log" && return
        sleep 0.1
    done
    cat "$kit/sim.log" >&2
    fail "the simulated logger did not come up"
}

wait_exit() {
    for _ in $(seq 1 600); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app" 2>/dev/null && fail "the program did not end"
    local rc=0
    wait "$app" || rc=$?
    app=
    echo "exit code $rc"
    [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
}

# The box line printed by hxauto must show this caption, owner, buttons and icon.
expect_box_line() {
    local out=$1 owner=$2 buttons=$3 icon=$4
    echo "$out"
    grep -q "^box caption=$APP owner=$owner buttons=$buttons icon=$icon text=" <<<"$out" ||
        fail "box: expected caption=$APP owner=$owner buttons=$buttons icon=$icon"
}

case "$check" in
dialog)
    start_app
    # Styles: popup, visible, caption, modal frame; no system menu (so no close box).
    auto window "$TITLE" expect-centred \
        expect-style 0 90C00080 00080000 \
        expect-exstyle 00040000 \
        expect-text 1001 'アップデート' \
        expect-class 1000 msctls_progress32 \
        expect-text 1002 "$(t IDS_GUIDE)" \
        expect-text 1 '閉じる' \
        expect-class 1003 SysLink \
        expect-text -1 'ORVANT Corporation' \
        expect-enabled 1001 1 expect-enabled 1 1 \
        rect 1001 rect 1000 rect 1002 rect 1 rect 1003 rect -1 | tee "$kit/layout.txt"
    # Template order (dialog units): Update above the bar, the bar above the status line, the
    # link and the company line below it, Close at the bottom right.
    y() { awk -v id="$1" '$1 == "rect" && $2 == id { print $4 }' "$kit/layout.txt"; }
    x() { awk -v id="$1" '$1 == "rect" && $2 == id { print $3 }' "$kit/layout.txt"; }
    [ "$(y 1001)" -lt "$(y 1000)" ] && [ "$(y 1000)" -lt "$(y 1002)" ] &&
        [ "$(y 1002)" -lt "$(y 1003)" ] && [ "$(y 1003)" -lt "$(y -1)" ] &&
        [ "$(x 1)" -gt "$(x 1003)" ] || fail "controls are not laid out as in the template"
    sleep 0.5
    import -window root "$art/dialog.png"

    # Update with no logger attached: message 1000 (OK, information), nothing else changes.
    out=$(auto window "$TITLE" click 1001 \
        expect-box "$(t IDS_NOT_CONNECTED)")
    expect_box_line "$out" "$TITLE" ok information
    import -window root "$art/box-1000.png"
    auto window "$TITLE" wait-box press ok \
        expect-enabled 1001 1 expect-enabled 1 1 \
        expect-text 1002 "$(t IDS_GUIDE)"

    # The link shows the recovery help (OK, warning).
    help="$(t IDS_RESET_HELP1)$(t IDS_RESET_HELP2)$(t IDS_RESET_HELP3)$(t IDS_RESET_HELP4)"
    out=$(auto window "$TITLE" link 1003 expect-box "$help")
    expect_box_line "$out" "$TITLE" ok warning
    import -window root "$art/box-help.png"
    auto window "$TITLE" wait-box press ok

    # The framework's Help command has no help content behind it: nothing happens.
    auto window "$TITLE" command 57670 no-box 500 \
        expect-text 1002 "$(t IDS_GUIDE)"

    # Esc ends the idle dialog, and the program with it.
    auto window "$TITLE" key esc wait-gone
    wait_exit
    ;;
no_control_file)
    start_app
    # The box belongs to the dialog that is still opening: its title is the template's.
    out=$(auto expect-box "$(t IDS_BAD_CONTROL_FILE)")
    expect_box_line "$out" 'KP/KN-63 Update' ok information
    import -window root "$art/box-1002.png"
    auto wait-box press ok
    wait_exit
    ;;
close_idle)
    start_app
    out=$(auto window "$TITLE" query-end)
    echo "$out"
    grep -qx 'query-end 1' <<<"$out" || fail "an idle dialog must let the session end"
    auto window "$TITLE" close wait-gone
    wait_exit
    ;;
updating)
    [ -n "$sim" ] || fail "updating needs kplogger-sim.exe"
    # Each answer comes 1.2 s late: the 8-block transfer lasts about ten seconds.
    start_sim --save a=received.bin 'name=a,fault=late:1200'
    start_app
    out=$(auto window "$TITLE" click 1001 \
        expect-box "$(t IDS_CONFIRM_ERASE)")
    expect_box_line "$out" "$TITLE" yes,no information
    import -window root "$art/box-1008.png"
    auto window "$TITLE" wait-box press yes \
        wait-text 1002 "$(t IDS_UPDATING)" expect-enabled 1001 0 expect-enabled 1 0

    # While the transfer runs the dialog keys do nothing and a close request is refused; the
    # status line says why. The keys go to the dialog itself, where its keyboard handling would
    # take them: the focus may have moved on from the disabled button to the link, where Enter
    # rightly opens the help.
    auto window "$TITLE" key-to 0 esc key-to 0 enter command 2 close \
        wait-text 1002 "$(t IDS_CANNOT_CLOSE_NOW)" \
        expect-enabled 1001 0 expect-enabled 1 0 no-box 300
    out=$(auto window "$TITLE" query-end sleep 2000 progress 1000)
    echo "$out"
    grep -qx 'query-end 0' <<<"$out" || fail "a session end must be refused during an update"
    pos=$(awk '$1 == "progress" { print $3 }' <<<"$out")
    [ "$pos" -ge 0 ] && [ "$pos" -lt 100 ] || fail "progress $pos during the transfer"
    import -window root "$art/updating.png"

    out=$(auto --timeout 60000 window "$TITLE" expect-box "$(t IDS_UPDATE_SUCCEEDED)")
    expect_box_line "$out" "$TITLE" ok information
    out=$(auto window "$TITLE" wait-box press ok expect-text 1002 "$(t IDS_UPDATE_SUCCEEDED)" \
        expect-enabled 1001 1 expect-enabled 1 1 progress 1000)
    echo "$out"
    grep -qx 'progress 1000 100' <<<"$out" || fail "the bar must show 100 after the update"

    sim_stop
    grep '^summary' "$kit/sim.log" || true
    grep -q '^summary a:.*transfers=1 .*restart=yes complete=yes' "$kit/sim.log" ||
        fail "the logger did not receive the whole image and the restart"
    cmp -n 1000 "$kit/received.bin" "$kit/GM-3hx_Firm.bin" ||
        fail "the logger received another image than the file holds"

    auto window "$TITLE" key esc wait-gone
    wait_exit
    ;;
session_end)
    [ -n "$sim" ] || fail "session_end needs kplogger-sim.exe"
    # Each answer comes 1.2 s late: the 8-block transfer lasts about ten seconds.
    start_sim --save a=received.bin 'name=a,fault=late:1200'
    start_app
    idle="$(t IDS_GUIDE)"
    refused="$(t IDS_CANNOT_CLOSE_NOW)"
    # query_end WANT STEP...: the answer to a session end, sent as the session manager sends it,
    # after the steps that bring the dialog to the phase meant.
    query_end() {
        local want=$1 phase=$2
        shift 2
        out=$(auto window "$TITLE" "$@" query-end)
        echo "$out"
        grep -qx "query-end $want" <<<"$out" ||
            fail "$phase: a session end must be $([ "$want" = 1 ] && echo allowed || echo refused)"
    }
    query_end 1 idle expect-text 1002 "$idle"
    auto window "$TITLE" expect-text 1002 "$idle" expect-enabled 1001 1

    auto window "$TITLE" click 1001 \
        expect-box "$(t IDS_CONFIRM_ERASE)"
    query_end 1 "at the erase confirmation" wait-box
    # Nothing was written meanwhile: the box still waits for its answer.
    auto window "$TITLE" wait-box press yes wait-text 1002 "$(t IDS_UPDATING)"

    query_end 0 "during the transfer" expect-enabled 1001 0
    auto window "$TITLE" wait-text 1002 "$refused" expect-enabled 1 0

    out=$(auto --timeout 60000 window "$TITLE" expect-box "$(t IDS_UPDATE_SUCCEEDED)")
    expect_box_line "$out" "$TITLE" ok information
    query_end 1 "at the result box" wait-box
    auto window "$TITLE" wait-box press ok expect-text 1002 "$(t IDS_UPDATE_SUCCEEDED)" \
        expect-enabled 1001 1 expect-enabled 1 1
    query_end 1 "idle after the update"

    sim_stop
    grep '^summary' "$kit/sim.log" || true
    grep -q '^summary a:.*transfers=1 .*restart=yes complete=yes' "$kit/sim.log" ||
        fail "the logger did not receive the whole image and the restart"

    auto window "$TITLE" key esc wait-gone
    wait_exit
    ;;
worker_box)
    [ -n "$sim" ] || fail "worker_box needs kplogger-sim.exe"
    # The hash of other bytes: the worker refuses the image before it opens the logger.
    printf '#H# %064d\r\n' 0 >>"$kit/UpDateMng.txt"
    start_sim 'name=a'
    start_app
    auto window "$TITLE" click 1001 wait-box press yes
    out=$(auto window "$TITLE" expect-box \
        "$(t IDS_IMAGE_DAMAGED)")
    expect_box_line "$out" "$TITLE" ok warning
    import -window root "$art/box-1019.png"
    # The worker's box holds the transfer; the dialog still shows that an update runs.
    auto window "$TITLE" expect-text 1002 "$(t IDS_UPDATING)" expect-enabled 1001 0 wait-box press ok
    out=$(auto window "$TITLE" expect-box "$(t IDS_UPDATE_FAILED -2)" query-end)
    expect_box_line "$out" "$TITLE" ok warning
    grep -qx 'query-end 1' <<<"$out" || fail "a failed update's result box must let the session end"
    out=$(auto window "$TITLE" wait-box press ok expect-text 1002 "$(t IDS_UPDATE_FAILED -2)" \
        expect-enabled 1001 1 expect-enabled 1 1 progress 1000)
    echo "$out"
    grep -qx 'progress 1000 100' <<<"$out" || fail "the bar must show 100 after a failed update"
    # No image: told before the question, and no logger is asked anything.
    rm -f "$kit/GM-3hx_Firm.bin"
    out=$(auto window "$TITLE" click 1001 expect-box "$(t IDS_FIRMWARE_UNREADABLE)")
    expect_box_line "$out" "$TITLE" ok warning
    import -window root "$art/box-1005.png"
    auto window "$TITLE" wait-box press ok expect-enabled 1001 1 expect-enabled 1 1
    auto window "$TITLE" key esc wait-gone
    wait_exit
    sim_stop
    grep '^summary' "$kit/sim.log" || true
    # The two probes of the first attempt only.
    grep -q '^summary a: probes=2 transfers=0 ' "$kit/sim.log" ||
        fail "the attempt without an image must not touch the logger"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
rm -f "$winelog"
echo "PASS: $check"
