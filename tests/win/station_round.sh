#!/usr/bin/env bash
# One round of the real KPKN63Station.exe under wine: two loggers served by kplogger-sim.exe are
# written at once, each gets its record, its image and its restart.
#
#   station_round.sh BUILD_DIR KPKN63Station.exe HxLinkKit.dll kplogger-sim.exe
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?" >&2' ERR

build=$1 exe=$2 dll=$3 sim=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
eval "$("$here/../../cmake/wine-run.sh" --env "$build")"
export LC_ALL=C.UTF-8

kit="$build/winstation/two_loggers"
rm -rf "$kit"
mkdir -p "$kit"
cp "$exe" "$dll" "$sim" "$kit/"
# 1000 bytes: eight blocks, the last one partly filled.
head -c 1000 /dev/urandom >"$kit/GM-3hx_Firm.bin"
printf '#V# 1.02\r\n#X# 00008000\r\n#Y# 0001F000\r\n#E# 00000010\r\n#C# 42\r\n' >"$kit/UpDateMng.txt"
expect=x=8000,y=1f000,e=10,c=42,version=102,length=1000

simpid=""
fail() {
    echo "FAIL: $*" >&2
    [ -f "$kit/sim.log" ] && sed 's/^/sim: /' "$kit/sim.log" >&2
    [ -f "$kit/station.log" ] && sed 's/^/station: /' "$kit/station.log" >&2
    exit 1
}
cleanup() {
    if [ -n "$simpid" ]; then
        touch "$kit/stop.flag"
        for _ in $(seq 1 50); do
            kill -0 "$simpid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$simpid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

(cd "$kit" && exec wine ./kplogger-sim.exe --stop-file stop.flag --save a=received-a.bin \
    --save b=received-b.bin "name=a,flavour=1,$expect" "name=b,flavour=1,model=27,$expect") \
    >"$kit/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 1 300); do
    grep -q '^ready' "$kit/sim.log" && break
    kill -0 "$simpid" 2>/dev/null || fail "the simulator ended early"
    sleep 0.1
done
grep -q '^ready' "$kit/sim.log" || fail "the simulator did not come up"

# A results file that keeps no record is refused before any logger is touched.
for results in NUL 'nul' '\\.\pipe\no-results-here'; do
    rc=0
    (cd "$kit" && printf 'y\r\n\r\n' | timeout 60 wine ./KPKN63Station.exe --results "$results") \
        >"$kit/station.log" 2>&1 || rc=$?
    [ "$rc" = 2 ] || fail "--results $results: the station ended with $rc"
    grep -q '通常のファイルではありません' "$kit/station.log" || fail "--results $results: not named"
done

# From a pipe, with Windows line ends: "y" gives the consent, Enter starts the round, the end of
# input ends the run once both are written. The results file ends in a torn line: the records
# start on a line of their own.
printf '{"x":1}' >"$kit/results.jsonl"
rc=0
(cd "$kit" && printf 'y\r\n\r\n' | timeout 180 wine ./KPKN63Station.exe --results results.jsonl) \
    >"$kit/station.log" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "the station ended with $rc"

touch "$kit/stop.flag"
for _ in $(seq 1 100); do
    kill -0 "$simpid" 2>/dev/null || break
    sleep 0.1
done
wait "$simpid" || fail "the simulator failed"
simpid=""
for name in a b; do
    grep -Eq "^summary $name: .*transfers=1 blocks=8 checksum-errors=0 image-bytes=1000 restart=yes complete=yes violations=0" \
        "$kit/sim.log" || fail "logger $name was not updated once, whole, and restarted"
    cmp "$kit/received-$name.bin" "$kit/GM-3hx_Firm.bin" || fail "logger $name holds another image"
done
[ "$(wc -l <"$kit/results.jsonl")" = 3 ] || fail "not two records after the torn line"
[ "$(head -1 "$kit/results.jsonl")" = '{"x":1}' ] || fail "the torn line was not kept apart"
grep -q '結果ファイルの最後の行が途中で切れていました' "$kit/station.log" || fail "the torn line was not told"
for name in a b; do
    grep -q "\"device\":\"[^\"]*$name\",\"flavour\":1,.*\"code\":0,\"key\":\"updated\",\"message\":\"アップデート成功\",\"blocks\":8,\"total\":8" \
        "$kit/results.jsonl" || fail "no record of logger $name's update"
done
grep -q 'ラウンド終了: 成功 2台、失敗 0台' "$kit/station.log" || fail "no round summary"
echo "PASS: two loggers in one round"
