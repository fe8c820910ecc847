#!/usr/bin/env bash
# Builds the native preset and prints the benchmark tables: per-operation costs (Google Benchmark),
# whole updates in real time against kplogger-sim, and station rounds of 1, 8, 32 and 64 loggers
# against one logger alone. Reports only; timings never fail it.
# Usage: bench.sh [whole_update.py options, e.g. --blocks 64 --flavours 2 --trace off]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target bench_ops KPKN63Update HxLinkKit kplogger-sim TraceScope \
    KPKN63Station
bin=build/linux/bin
echo "=== per-operation costs"
"$bin/bench_ops" --benchmark_counters_tabular=true
echo
echo "=== whole updates (real time)"
python3 bench/whole_update.py "$bin" "$@"
echo
echo "=== a station round (real time)"
python3 bench/station_round.py "$bin"
