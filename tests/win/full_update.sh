#!/usr/bin/env bash
# Whole updates of the real KPKN63Update.exe under wine against loggers served by
# kplogger-sim.exe, driven through the dialog by hxauto.exe.
#
#   full_update.sh CASE BUILD_DIR KPKN63Update.exe HxLinkKit.dll hxauto.exe kplogger-sim.exe
#
# CASE: first_flavour   one first-flavour logger (synchronous pipes): success, the restart, and
#                       the logger holds exactly the image file
#       second_flavour  the same with a second-flavour logger (overlapped pipes)
#       two_loggers     two target loggers: message 1001, nothing is sent to either
#       never_answers   a second-flavour logger that stops answering at block 3: code -3 once
#                       the bounded waits have run out, no restart
#       recording       status 9 (recording) in the answer to block 0: code -104, no restart
#       silent_probe    a first-flavour logger (blocking pipes) that never answers the probe:
#                       after the 5 s bound of the read, message 1000, and the dialog usable
#       silent_block0   the same logger silent at block 0: code -3, no restart
#       silent_mid      silent at block 4 of 8: code -3, no restart
#       silent_restart  silent at the restart, which reads no answer: success all the same
#       traced          TraceScope.exe in the kit: a successful update whose trace records reach
#                       the viewer through the real mailslot, whole and in order; the control
#                       file is the packaging script's, with the image's hash, which matches
#       damaged         the packaging script's control file, then one byte of the image changed:
#                       the damaged-image message, code -2, nothing sent but the probes
#       signed          a program built with the test maker's key (HX_TEST_KIT_KEYS) and a kit
#                       signed by packaging/sign-kit.py: success
#       not_signed      that program with the kit's control file changed after signing: message
#                       1020 at start-up, the program ends, no logger is asked anything
#       bundle          the support desk with the support kit alone: a failed update (recording
#                       at block 3) recorded by TraceScope.exe, bundled with the kit by it, shown
#                       by it, and served by kplogger-sim.exe --replay: the same code, no byte
#                       different; so is the bundle the native build's TraceScope makes of it
#       long_path       the program, its library and its kit in a folder whose paths are longer
#                       than 260 characters: a successful update of exactly the image file
# The kit folder is BUILD_DIR/winupdate/CASE, or HX_KIT_DIR when set (an unpacked kit that already
# holds the program and its library); the simulator's log is sim.log there.
set -Eeuo pipefail
# A step that fails without a word of its own (a wine start that dies, say) still says where.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?; wine: ${winelog:-none}" >&2' ERR

case_=$1 build=$2 exe=$3 dll=$4 hxauto=$5 sim=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win/texts.sh
. "$here/texts.sh"
winerun="$here/../../cmake/wine-run.sh"
# shellcheck source=tests/win/sim_stop.sh
. "$here/sim_stop.sh"
# Assigned first: a failed set-up then stops the script instead of leaving wine unset.
wine_env=$("$winerun" --env "$build")
eval "$wine_env"
export LC_ALL=C.UTF-8
# Wine's own messages of this case, kept in the artifacts unless it passes.
mkdir -p "$build/artifacts"
winelog="$build/artifacts/wine-winupdate-$case_.log"
export WINEDEBUG=$HX_WINE_CHANNELS
exec 2> >("$winerun" --log "$winelog")

if [ -n "${HX_KIT_DIR:-}" ]; then
    # An unpacked user kit: the program and its library are already there.
    kit=$HX_KIT_DIR
    cp "$hxauto" "$sim" "$kit/"
else
    kit="$build/winupdate/$case_"
    rm -rf "$kit"
    mkdir -p "$kit"
    cp "$exe" "$dll" "$hxauto" "$sim" "$kit/"
fi
# 1000 bytes: eight blocks, the last one partly filled.
head -c 1000 /dev/urandom >"$kit/GM-3hx_Firm.bin"
case "$case_" in
traced | damaged | signed | not_signed)
    # As kits are made: the packaging script's control file, with the image's SHA-256.
    python3 "$here/../../packaging/make-control-file.py" --version 1.02 --x 8000 --y 1F000 \
        --e 10 --c 42 --image "$kit/GM-3hx_Firm.bin" --output "$kit/UpDateMng.txt"
    ;;
*)
    printf '#V# 1.02\r\n#X# 00008000\r\n#Y# 0001F000\r\n#E# 00000010\r\n#C# 42\r\n' \
        >"$kit/UpDateMng.txt"
    ;;
esac
if [ "$case_" = signed ] || [ "$case_" = not_signed ]; then
    python3 -B "$here/../../packaging/sign-kit.py" --key "$HX_TEST_KIT_KEYS/kit-key.pem" "$kit"
fi
# What the simulated logger is told to expect of every write command of that kit.
expect=x=8000,y=1f000,e=10,c=42,version=102,length=1000

TITLE="$(t IDS_TITLE)(1.02)"
CONFIRM="$(t IDS_CONFIRM_ERASE)"

app="" simpid=""
fail() {
    echo "FAIL: $*; wine's messages: $winelog" >&2
    [ -f "$kit/sim.log" ] && sed 's/^/sim: /' "$kit/sim.log" >&2
    exit 1
}
cleanup() {
    if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill "$app" 2>/dev/null || true; fi
    sim_end_on_exit
}
trap cleanup EXIT

# Every wait is bounded generously (a later --timeout still applies to the steps after it): on a
# loaded machine the program has been seen to take more than 10 s to show its dialog.
# Each run is named first, so a case killed by the test's time-out still shows what it awaited.
auto() {
    echo "run: hxauto $*" >&2
    (cd "$kit" && wine ./hxauto.exe --timeout 60000 "$@")
}

# Waits for the simulator started as $simpid to print its ready line in sim.log.
await_sim() {
    for _ in $(seq 1 600); do
        grep -q '^ready' "$kit/sim.log" && return
        kill -0 "$simpid" 2>/dev/null || fail "the simulator ended early"
        sleep 0.1
    done
    fail "the simulator did not come up"
}

start_sim() {
    (cd "$kit" && exec wine ./kplogger-sim.exe --stop-file stop.flag --save a=received.bin "$@") \
        >"$kit/sim.log" 2>&1 &
    simpid=$!
    await_sim
}

# Ends the simulator; its summary lines are then in sim.log.
stop_sim() {
    sim_stop
    grep '^summary' "$kit/sim.log" || fail "no summary from the simulator"
}

expect_summary() {
    local name=$1 pattern=$2
    grep -Eq "^summary $name: .*$pattern" "$kit/sim.log" ||
        fail "logger $name: expected $pattern"
}

# TraceScope.exe in the kit, recording to raw.bin; its output in trace.log.
start_viewer() {
    [ -f "$kit/TraceScope.exe" ] || cp "$(dirname "$exe")/TraceScope.exe" "$kit/"
    (cd "$kit" && exec wine ./TraceScope.exe --utc --plain --raw raw.bin) >"$kit/trace.log" 2>&1 &
    viewer=$!
    for _ in $(seq 1 600); do
        grep -q '^ready' "$kit/trace.log" && return
        sleep 0.1
    done
    fail "the viewer did not come up"
}

# The program's own folder: the kit, or (long_path) a folder deep inside it.
appdir=$kit
if [ "$case_" = long_path ]; then
    appdir="$kit/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})"
    mkdir -p "$appdir"
    mv "$kit/GM-3hx_Firm.bin" "$kit/UpDateMng.txt" "$appdir/"
    cp "$exe" "$dll" "$appdir/"
    ln -sf "$appdir/GM-3hx_Firm.bin" "$kit/GM-3hx_Firm.bin"
fi

start_app() {
    (cd "$appdir" && exec wine ./KPKN63Update.exe) &
    app=$!
}

end_app() {
    auto window "$TITLE" key esc wait-gone
    local rc=0
    for _ in $(seq 1 600); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    wait "$app" || rc=$?
    app=""
    [ "$rc" = 0 ] || fail "the program ended with $rc"
}

# Update, Yes, then the result box: its text must be $1. Answers it with OK.
update_with_result() {
    auto window "$TITLE" click 1001 expect-box "$CONFIRM" press yes
    auto --timeout 90000 window "$TITLE" expect-box "$1" press ok \
        expect-enabled 1001 1 expect-enabled 1 1
}

success() {
    start_sim "$1,$expect"
    start_app
    update_with_result "$(t IDS_UPDATE_SUCCEEDED)"
    end_app
    stop_sim
    expect_summary a 'transfers=1 blocks=8 checksum-errors=0 image-bytes=1000 restart=yes complete=yes violations=0'
    cmp "$kit/received.bin" "$kit/GM-3hx_Firm.bin" || fail "the logger holds another image"
}

case "$case_" in
traced)
    start_viewer
    success 'name=a,flavour=2,model=27'
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
    cat "$kit/trace.log"
    size=$(stat -c %s "$kit/raw.bin")
    ((size > 0 && size % 296 == 0)) || fail "raw records: $size bytes, not whole 296-byte records"
    blocks=$(grep -o 'Write Complete(i=[0-9]*)' "$kit/trace.log" | tr -dc '0-9\n' | tr '\n' ' ')
    [ "$blocks" = "0 1 2 3 4 5 6 7 " ] || fail "traced blocks: '$blocks'"
    grep -q ' c2 00 00 00 00 00 02 00 ' "$kit/trace.log" || fail "the restart frame was not traced"
    grep -q ' Image SHA-256 Match' "$kit/trace.log" || fail "the image's hash check was not traced"
    ;;
damaged)
    python3 - "$kit/GM-3hx_Firm.bin" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(500)
    b = f.read(1)
    f.seek(500)
    f.write(bytes([b[0] ^ 0x01]))
PY
    start_sim "name=a,flavour=2,$expect"
    start_app
    auto window "$TITLE" click 1001 expect-box "$CONFIRM" press yes
    auto --timeout 90000 window "$TITLE" \
        expect-box "$(t IDS_IMAGE_DAMAGED)" press ok
    auto --timeout 90000 window "$TITLE" expect-box "$(t IDS_UPDATE_FAILED -2)" press ok \
        expect-enabled 1001 1 expect-enabled 1 1
    end_app
    stop_sim
    expect_summary a 'transfers=0 blocks=0 .*restart=no complete=no violations=0'
    [ ! -e "$kit/received.bin" ] || fail "the logger received an image"
    ;;
signed) success 'name=a,flavour=2,model=27' ;;
not_signed)
    sed -i 's/\r$//' "$kit/UpDateMng.txt"
    start_sim "name=a,flavour=2,$expect"
    start_app
    # The box belongs to the dialog that is still opening: its title is the template's.
    auto expect-box "$(t IDS_KIT_NOT_SIGNED)" \
        press ok
    for _ in $(seq 1 600); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    rc=0
    wait "$app" || rc=$?
    app=""
    [ "$rc" = 0 ] || fail "the program ended with $rc"
    stop_sim
    expect_summary a 'probes=0 transfers=0 .*restart=no'
    ;;
bundle)
    start_viewer
    start_sim "name=a,flavour=2,fault=status9@3,$expect"
    start_app
    update_with_result "$(t IDS_UPDATE_FAILED -104)"
    end_app
    stop_sim
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
    (cd "$kit" && wine ./TraceScope.exe --bundle case.bundle --kit . raw.bin) >"$kit/bundle.log" 2>&1 ||
        fail "no bundle: $(cat "$kit/bundle.log")"
    grep -q 'with arrival times' "$kit/bundle.log" || fail "the bundle lacks the arrival times"
    (cd "$kit" && wine ./TraceScope.exe --utc case.bundle) >"$kit/shown.log" 2>&1 ||
        fail "the bundle does not show whole: $(cat "$kit/shown.log")"
    cat "$kit/shown.log"
    for line in 'checksum: intact' 'blocks acknowledged: 3 of 8' 'result: code -104 ' \
        'stopped: at block 3, status 9 (recording)' 'kit file KPKN63Update.exe version 1.0'; do
        grep -q "^$line" "$kit/shown.log" || fail "the bundle's view lacks '$line'"
    done
    # The same recording bundled on Linux too, when the native build is there.
    bundles=(case.bundle)
    linux_tracescope="$build/../linux/bin/TraceScope"
    if [ -x "$linux_tracescope" ]; then
        "$linux_tracescope" --bundle "$kit/linux.bundle" --kit "$kit" "$kit/raw.bin" ||
            fail "the Linux TraceScope made no bundle"
        bundles+=(linux.bundle)
    else
        echo "note: no native build beside this one: the Windows bundle alone is replayed"
    fi
    # The logger again, from each bundle alone: the same code, no frame different.
    for bundle in "${bundles[@]}"; do
        rm -f "$kit/stop.flag"
        (cd "$kit" && exec wine ./kplogger-sim.exe --stop-file stop.flag --replay "$bundle" \
            --logger name=a,flavour=2) >"$kit/sim.log" 2>&1 &
        simpid=$!
        await_sim
        start_app
        update_with_result "$(t IDS_UPDATE_FAILED -104)"
        end_app
        sim_stop
        grep -Eq '^replay a: commands=([0-9]+) of \1 differences=0' "$kit/sim.log" ||
            fail "the replay of $bundle met other frames: $(grep '^replay' "$kit/sim.log")"
        echo "replayed $bundle: $(grep '^replay' "$kit/sim.log")"
    done
    ;;
first_flavour) success 'name=a,flavour=1,model=26' ;;
second_flavour) success 'name=a,flavour=2,model=27' ;;
two_loggers)
    start_sim 'name=a,flavour=1' 'name=b,flavour=1,model=27'
    start_app
    auto window "$TITLE" click 1001 expect-box "$(t IDS_MULTI_CONNECTED)" press ok
    end_app
    stop_sim
    expect_summary a 'probes=1 transfers=0 .*restart=no'
    expect_summary b 'probes=1 transfers=0 .*restart=no'
    ;;
never_answers)
    start_sim "name=a,flavour=2,fault=noanswer@3,$expect"
    start_app
    started=$(date +%s)
    update_with_result "$(t IDS_UPDATE_FAILED -3)"
    # Three blocks answered (the first after its 2 s pause), then one receive of about 3 s.
    (($(date +%s) - started >= 5)) || fail "code -3 came before the waits had run out"
    end_app
    stop_sim
    expect_summary a 'transfers=1 blocks=4 .*restart=no complete=no violations=0'
    ;;
recording)
    start_sim "name=a,flavour=1,fault=status9@0,$expect"
    start_app
    update_with_result "$(t IDS_UPDATE_FAILED -104)"
    end_app
    stop_sim
    expect_summary a 'transfers=1 blocks=1 .*restart=no complete=no violations=0'
    ;;
silent_probe)
    start_sim 'name=a,flavour=1,fault=noanswer@probe'
    start_app
    started=$(date +%s)
    auto --timeout 60000 window "$TITLE" click 1001 \
        expect-box "$(t IDS_NOT_CONNECTED)" press ok \
        expect-enabled 1001 1 expect-enabled 1 1
    (($(date +%s) - started >= 4)) || fail "message 1000 came before the read's bound"
    end_app
    stop_sim
    expect_summary a 'probes=1 transfers=0 .*restart=no'
    ;;
silent_block0 | silent_mid)
    at=0 blocks=1
    [ "$case_" = silent_mid ] && at=4 blocks=5
    start_sim "name=a,flavour=1,fault=noanswer@$at"
    start_app
    update_with_result "$(t IDS_UPDATE_FAILED -3)"
    end_app
    stop_sim
    expect_summary a "transfers=1 blocks=$blocks .*restart=no complete=no"
    ;;
silent_restart) success 'name=a,flavour=1,fault=noanswer@restart' ;;
long_path) success 'name=a,flavour=1,model=26' ;;
*) fail "unknown case $case_" ;;
esac
rm -f "$winelog"
echo "PASS: $case_"
