#!/usr/bin/env bash
# The real KPKN63Station.exe in a real console under wine (console_run.exe gives it a console
# screen buffer of its own): --list names both loggers served by kplogger-sim.exe and writes
# neither; a round writes both while the console is narrowed from 200 to 40 columns, and the
# rows on screen fit, hold together and are gone at the end (console_judge.py).
#
#   station_console.sh BUILD_DIR KPKN63Station.exe HxLinkKit.dll kplogger-sim.exe console_run.exe
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?" >&2' ERR

build=$1 exe=$2 dll=$3 sim=$4 runner=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/win/texts.sh
. "$here/texts.sh"
eval "$("$here/../../cmake/wine-run.sh" --env "$build")"
export LC_ALL=C.UTF-8

kit="$build/winstation/console"
rm -rf "$kit"
mkdir -p "$kit"
cp "$exe" "$dll" "$sim" "$runner" "$kit/"
# 64 blocks: the rows stand for about 3.4 s.
# shellcheck disable=SC2034  # read by fail
logs="sim list round"
# shellcheck source=tests/win/station_sim.sh
. "$here/station_sim.sh"
station_kit 8150
start_sim

# --list: no consent, no record; both loggers named by their labels, and the count.
rc=0
(cd "$kit" && timeout 120 wine ./console_run.exe list.log 160 30 0 "" -- \
    ./KPKN63Station.exe --list) || rc=$?
[ "$rc" = 0 ] || fail "--list ended with $rc"
last=$(awk '/^=== /{n=NR} END{print n}' "$kit/list.log")
tail -n +"$last" "$kit/list.log" | tr -d '\n' >"$kit/list.flat"
for label in P1 P2; do
    grep -q "$label  .*ドライバ1  KP/KN-63 (機種コード2[67]、書き込み対象)" "$kit/list.flat" ||
        fail "--list did not name $label"
done
grep -qF "$(t IDS_STATION_LIST_COUNT 2 2)" "$kit/list.flat" || fail "no count"
[ ! -e "$kit/KPKN63Station-results.jsonl" ] || fail "--list made a results file"

# A round: Enter, then the end of input ends the run once both are written.
rc=0
(cd "$kit" && timeout 180 wine ./console_run.exe round.log 200 30 40 '\n' -- \
    ./KPKN63Station.exe --yes --results results.jsonl) || rc=$?
[ "$rc" = 0 ] || fail "the round ended with $rc"
python3 "$here/console_judge.py" "$kit/round.log" --narrowed 40 >"$kit/judge.txt" ||
    fail "the console's rows: $(cat "$kit/judge.txt")"
grep -qF "$(t IDS_STATION_SUMMARY 2 0 0)" "$kit/judge.txt" || fail "no round summary"

sim_stop
for name in a b; do
    # One probe from the list, one from the round; one transfer, from the round.
    grep -Eq "^summary $name: probes=2 transfers=1 blocks=64 checksum-errors=0 image-bytes=8150 restart=yes complete=yes violations=0" \
        "$kit/sim.log" || fail "logger $name was not listed, then updated once, whole, and restarted"
done
[ "$(wc -l <"$kit/results.jsonl")" = 2 ] || fail "not two records"
grep -q '"port":"P1"' "$kit/results.jsonl" || fail "no record of P1"
echo "PASS: --list and a round in a real console"
sed 's/^/  /' "$kit/judge.txt"
