#!/usr/bin/env bash
# Builds and runs every test: native, sanitizers, the parsers' fuzzers, and the Windows build under
# wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
jobs=$(nproc)

stop_wine() { bash cmake/wine-run.sh --stop build/windows >/dev/null 2>&1 || true; }
trap stop_wine EXIT

run_preset() {
  local preset=$1
  shift
  echo "=== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" "$@"
}

echo "=== format: clang-format check of every C++ file"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

run_preset linux
run_preset sanitize
run_preset tsan
run_preset fuzz
run_preset windows
