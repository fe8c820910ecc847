# shellcheck shell=bash disable=SC2154  # $kit and $simpid are the sourcing script's
# Sourced by the wine test scripts that serve loggers with kplogger-sim.exe in the kit folder $kit;
# they keep its pid in $simpid and define fail.

# Ends the simulator on its stop file and reaps it, so that an exit trap never signals a pid that
# may have been reused meanwhile.
sim_stop() {
    touch "$kit/stop.flag"
    for _ in $(seq 1 600); do
        kill -0 "$simpid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$simpid" 2>/dev/null && fail "the simulator did not end"
    wait "$simpid" || fail "the simulator failed"
    simpid=""
}

# For exit traps, where failing is too late: asks the simulator to end on its stop file and kills
# it if it has not ended within 5 s.
sim_end_on_exit() {
    [ -n "$simpid" ] || return 0
    touch "$kit/stop.flag"
    for _ in $(seq 1 50); do
        kill -0 "$simpid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$simpid" 2>/dev/null || true
}
