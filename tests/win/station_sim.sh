# shellcheck shell=bash disable=SC2154  # $kit, $here and $logs are the sourcing script's
# Sourced by the station's wine tests: a kit of BYTES random image bytes in $kit, two loggers a
# and b served by kplogger-sim.exe beside it, and fail() showing the logs named in $logs.
#
#   kit=DIR logs="sim station" . station_sim.sh; station_kit BYTES; start_sim; ...; sim_stop

# shellcheck source=tests/win/sim_stop.sh
. "$here/sim_stop.sh"

simpid=""

fail() {
    echo "FAIL: $*" >&2
    local f
    for f in $logs; do
        [ -f "$kit/$f.log" ] && tail -n 60 "$kit/$f.log" | sed "s/^/$f: /" >&2
    done
    exit 1
}

cleanup() {
    sim_end_on_exit
}

# The kit's control file and an image of $1 bytes; $expect: what the loggers must receive.
station_kit() {
    head -c "$1" /dev/urandom >"$kit/GM-3hx_Firm.bin"
    printf '#V# 1.02\r\n#X# 00008000\r\n#Y# 0001F000\r\n#E# 00000010\r\n#C# 42\r\n' \
        >"$kit/UpDateMng.txt"
    expect=x=8000,y=1f000,e=10,c=42,version=102,length=$1
}

start_sim() {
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
}
