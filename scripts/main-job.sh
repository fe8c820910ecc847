#!/usr/bin/env bash
# One command: installs what it needs, builds the native preset, and runs a whole firmware update
# of a simulated KP/KN-63 logger with the console KPKN63Update.
#  - stdin a terminal: you drive the updater (u Update, y Yes, Enter OK, h help, c Close).
#  - otherwise (pipe, script, CI): it answers for you: Update, Yes, OK, Close.
# Exits 0 only when the simulated logger holds the image intact and received the restart command.
# A run that fails keeps its work folder (the simulator's and the viewer's output, the kit) and
# says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

say() { printf '== %s\n' "$*"; }

say "installing build dependencies"
bash scripts/install-deps.sh native
say "configuring and building (preset linux: the programs the update runs)"
cmake --preset linux
# Only what the update runs: the tests and the benchmark are the test command's to build.
cmake --build --preset linux --target KPKN63Update HxLinkKit kplogger-sim TraceScope

bin=$repo/build/linux/bin
for f in KPKN63Update libHxLinkKit.so kplogger-sim TraceScope; do
    [ -f "$bin/$f" ] || { echo "main-job: $bin/$f was not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kpkn63-main-job.XXXXXX")
sim_pid=""
viewer_pid=""
updater_pid=""

verdict_shown=0
passed=0

stop_pid() {  # stop_pid PID: SIGTERM, then SIGKILL if it does not go within 5 s
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Runs on every exit: a failed step, a signal, or a write to a closed pipe (SIGPIPE is trapped,
# not left to kill the shell without cleaning up). A run that ends before its verdict says so.
# shellcheck disable=SC2317  # reached through the traps
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    trap '' PIPE
    stop_pid "$updater_pid"
    stop_pid "$viewer_pid"
    stop_pid "$sim_pid"
    if [ "$verdict_shown" -eq 0 ]; then
        say "VERDICT: FAIL - the job ended early (exit status $rc) before the logger was checked"
    fi
    if [ "$passed" -eq 1 ]; then
        rm -rf "$work"
    else
        say "the work folder is kept: $work (sim.log, trace.log, kit/)"
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 141' PIPE

# Everything lives in the work folder: the stand-in device root, the mailslot, the kit.
export HXLINKKIT_DEVICE_ROOT=$work/devices
export XDG_RUNTIME_DIR=$work/runtime
# The device root must be writable by its owner only, whatever the umask: others' roots are refused.
mkdir -m 0755 "$HXLINKKIT_DEVICE_ROOT"
mkdir "$work/kit"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
kit=$work/kit
received=$work/received.bin

wait_ready() {  # wait_ready FILE PID NAME: until FILE has a line "ready..." (20 s at most)
    local file=$1 pid=$2 name=$3
    for _ in $(seq 200); do
        grep -q '^ready' "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "main-job: $name did not become ready:" >&2
    cat "$file" >&2 || true
    exit 1
}

# The simulator and the viewer run in sessions of their own: a Ctrl-C at the terminal is meant for
# the updater alone, which decides what it does with it (it refuses it while it writes the logger).
say "starting kplogger-sim with one KP/KN-63 logger (model 26)"
setsid "$bin/kplogger-sim" --logger name=kp63,model=26 --save "kp63=$received" \
    >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_ready "$work/sim.log" "$sim_pid" kplogger-sim

say "preparing the kit in $kit"
cp "$bin/KPKN63Update" "$bin/libHxLinkKit.so" "$bin/TraceScope" "$kit/"
# A sample image of 300 blocks, the last one partial.
image_length=$((299 * 128 + 77))
head -c "$image_length" /dev/urandom >"$kit/GM-3hx_Firm.bin"
[ "$(stat -c %s "$kit/GM-3hx_Firm.bin")" -eq "$image_length" ] ||
    { echo "main-job: could not generate the sample image" >&2; exit 1; }
# The control file as kits carry it, with the image's SHA-256 that the updater checks.
python3 packaging/make-control-file.py --version 1.02 --x 8000 --y 1234 --e 5A5A --c 77 \
    --image "$kit/GM-3hx_Firm.bin" | sed 's/^/   /'
echo "   GM-3hx_Firm.bin: $image_length bytes ($(( (image_length + 127) / 128 )) blocks)"

setsid "$bin/TraceScope" >"$work/trace.log" 2>&1 &
viewer_pid=$!
wait_ready "$work/trace.log" "$viewer_pid" TraceScope

if [ -t 0 ]; then
    say "running KPKN63Update: u Update, y/n at the question, Enter for OK, h help, c Close"
    # Ctrl-C and Ctrl-\ reach the updater, which may refuse them: this shell only notes them
    # (a trap, not an ignored signal, which the updater would inherit).
    trap ':' INT QUIT
    set +e
    "$kit/KPKN63Update"
    updater_rc=$?
    set -e
    trap 'exit 130' INT
    trap - QUIT
else
    say "running KPKN63Update, answering for the user (u, y, OK, c)"
    set +e
    coproc UPDATER { exec "$kit/KPKN63Update" 2>&1; }
    updater_pid=${UPDATER_PID:-}
    exec {from_updater}<&"${UPDATER[0]}" {to_updater}>&"${UPDATER[1]}"
    answer() {
        # The updater may have ended already: the write then fails, in a subshell that ignores
        # SIGPIPE, and the loop goes on to read its last lines.
        (trap '' PIPE; printf '%s\n' "$1" >&"$to_updater") 2>/dev/null
        printf '   <- %s\n' "${1:-(Enter)}"
    }
    pressed=0 running=0
    # Its output is one event per line (ui/console/README.md); the answers key on the event kinds
    # (status, enable, box headers), never on the texts. A box with OK shown while the update runs
    # (a worker's message) is only answered; any other is the end of an attempt: OK, then Close.
    # A transfer prints its progress every second: two minutes of silence means it hangs.
    hung=0
    while :; do
        IFS= read -r -t 120 line <&"$from_updater"
        status=$?
        if [ "$status" -gt 128 ]; then hung=1; break; fi
        if [ "$status" -ne 0 ] && [ -z "$line" ]; then break; fi  # end of its output
        printf '   %s\n' "$line"
        case "$line" in
            "status: "*)
                if [ "$pressed" -eq 0 ]; then pressed=1; answer u; fi ;;
            "enable: update off") running=1 ;;
            "enable: update on") running=0 ;;
            "[box "*" YesNo] "*) answer y ;;
            "[box "*)
                answer ""
                if [ "$running" -eq 0 ]; then answer c; fi ;;
        esac
    done
    exec {to_updater}>&- {from_updater}<&-
    if [ "$hung" -eq 1 ]; then
        echo "main-job: KPKN63Update printed nothing for 120 s; ending it" >&2
        stop_pid "$updater_pid"
        updater_rc=124
    else
        wait "$updater_pid"
        updater_rc=$?
    fi
    updater_pid=""
    set -e
fi
echo "   KPKN63Update exited with $updater_rc"

# The updater has ended, so all it traced lies in the viewer's queue: send one more record and
# wait until the viewer shows it; then stop the viewer and the simulator (which saves what the
# logger received).
marker="end-of-main-job-$$"
python3 - "$XDG_RUNTIME_DIR/mailslot/TraceScope" "$marker" <<'PY' || true
import socket, struct, sys, time
rec = bytearray(296)
struct.pack_into("<q", rec, 0, int(time.time()))
src = "main-job".encode("utf-16le")
msg = sys.argv[2].encode("utf-16le")
rec[8:8 + len(src)] = src
rec[136:136 + len(msg)] = msg
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.connect(sys.argv[1])
s.send(bytes(rec))
PY
for _ in $(seq 200); do
    grep -q " main-job $marker\$" "$work/trace.log" 2>/dev/null && break
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
done
stop_pid "$viewer_pid"; viewer_pid=""
stop_pid "$sim_pid"; sim_pid=""
# The viewer's own first line ("ready <path>") is no trace record.
sed -e '1{/^ready /d}' -e "/ main-job $marker\$/d" "$work/trace.log" >"$work/trace.shown" || true
records=$(wc -l <"$work/trace.shown")
if [ "$records" -eq 0 ]; then
    say "TraceScope showed no trace records"
else
    say "TraceScope showed $records trace records; the last ones:"
    tail -n 4 "$work/trace.shown" | sed 's/^/   /'
fi
say "what the simulated logger received:"
summary=$(grep '^summary kp63:' "$work/sim.log" || true)
echo "   ${summary:-no summary from kplogger-sim}"

verdict=0
if [ -f "$received" ] && cmp -s "$received" "$kit/GM-3hx_Firm.bin"; then
    echo "   image: intact ($image_length bytes, byte for byte)"
else
    echo "   image: NOT intact"
    verdict=1
fi
case "$summary" in
    *"checksum-errors=0 "*"restart=yes complete=yes"*)
        echo "   every block's checksum held; restart command received after the last block" ;;
    *)
        echo "   the transfer did not complete with a restart after the last block"
        verdict=1 ;;
esac
if [ "$verdict" -eq 0 ]; then
    passed=1
    say "VERDICT: PASS - the logger holds the new firmware intact and was restarted"
else
    case "$summary" in
        *" probes=0 "*) why="KPKN63Update was closed without pressing Update" ;;
        *" transfers=0 "*) why="no firmware was sent: the update was declined or ended before its first block" ;;
        *) why="the logger does not hold the new firmware intact" ;;
    esac
    say "VERDICT: FAIL - $why"
fi
verdict_shown=1
exit "$verdict"
