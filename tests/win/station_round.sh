#!/usr/bin/env bash
# One round of the real KPKN63Station.exe under wine: two loggers served by kplogger-sim.exe are
# written at once, each gets its record, its image and its restart.
#
#   station_round.sh BUILD_DIR KPKN63Station.exe HxLinkKit.dll kplogger-sim.exe
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?" >&2' ERR

build=$1 exe=$2 dll=$3 sim=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win/texts.sh
. "$here/texts.sh"
eval "$("$here/../../cmake/wine-run.sh" --env "$build")"
export LC_ALL=C.UTF-8

kit="$build/winstation/two_loggers"
rm -rf "$kit"
mkdir -p "$kit"
cp "$exe" "$dll" "$sim" "$kit/"
# 1000 bytes: eight blocks, the last one partly filled.
# shellcheck disable=SC2034  # read by fail
logs="sim station"
# shellcheck source=tests/win/station_sim.sh
. "$here/station_sim.sh"
station_kit 1000
start_sim

# A results file that keeps no record is refused before any logger is touched.
for results in NUL 'nul' '\\.\pipe\no-results-here'; do
    rc=0
    (cd "$kit" && printf 'y\r\n\r\n' | timeout 60 wine ./KPKN63Station.exe --results "$results") \
        >"$kit/station.log" 2>&1 || rc=$?
    [ "$rc" = 2 ] || fail "--results $results: the station ended with $rc"
    grep -qF "$(t IDS_STATION_NOT_A_FILE)" "$kit/station.log" || fail "--results $results: not named"
done

# From a pipe, with Windows line ends: "y" gives the consent, Enter starts the round, the end of
# input ends the run once both are written. The results file ends in a torn line: the records
# start on a line of their own.
printf '{"x":1}' >"$kit/results.jsonl"
rc=0
(cd "$kit" && printf 'y\r\n\r\n' | timeout 180 wine ./KPKN63Station.exe --results results.jsonl) \
    >"$kit/station.log" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "the station ended with $rc"

sim_stop
for name in a b; do
    grep -Eq "^summary $name: .*transfers=1 blocks=8 checksum-errors=0 image-bytes=1000 restart=yes complete=yes violations=0" \
        "$kit/sim.log" || fail "logger $name was not updated once, whole, and restarted"
    cmp "$kit/received-$name.bin" "$kit/GM-3hx_Firm.bin" || fail "logger $name holds another image"
done
[ "$(wc -l <"$kit/results.jsonl")" = 3 ] || fail "not two records after the torn line"
[ "$(head -1 "$kit/results.jsonl")" = '{"x":1}' ] || fail "the torn line was not kept apart"
grep -qF "$(t IDS_STATION_TORN_FOUND results.jsonl)" "$kit/station.log" || fail "the torn line was not told"
for name in a b; do
    grep -q "\"device\":\"[^\"]*$name\",\"flavour\":1,.*\"code\":0,\"key\":\"updated\",\"message\":\"$(t IDS_UPDATE_SUCCEEDED)\",\"blocks\":8,\"total\":8" \
        "$kit/results.jsonl" || fail "no record of logger $name's update"
done
grep -qF "$(t IDS_STATION_SUMMARY 2 0 0)" "$kit/station.log" || fail "no round summary"
echo "PASS: two loggers in one round"
