#!/usr/bin/env bash
# Builds and runs every test: the formatting and script checks, native, sanitizers, the parsers'
# fuzzers, and the Windows build under wine (with the i686 build beside it).
# Usage: test.sh [STAGE...]   STAGE: linux, sanitize, tsan, fuzz, windows, repro (all when none is
# named); repro builds the release kits twice and compares them (scripts/repro-check.sh).
# The checks of format and scripts always come first. Every stage named runs even when an earlier
# one failed; a table of stages, results and times ends the output. Exits non-zero on any failure.
# shellcheck disable=SC2317  # the stages and the trap's function are called by name
set -euo pipefail
cd "$(dirname "$0")/.."
all_stages=(linux sanitize tsan fuzz windows repro)
stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  case " ${all_stages[*]} " in
    *" $s "*) ;;
    *) echo "usage: $0 [${all_stages[*]}]... (unknown stage '$s')" >&2; exit 2 ;;
  esac
done

# Every line fits an 80-column terminal: scripts/brief.py shortens progress and result lines and
# folds the rest.
brief() { python3 -u scripts/brief.py; }

bash scripts/install-deps.sh all 2>&1 | brief
jobs=$(nproc)
# The native tests spend much of their time waiting on real processes and bounds: four at once at
# least keeps two cores busy. Wine tests stay at one per core: under load their GUI checks failed.
test_jobs=$((jobs > 4 ? jobs : 4))

stop_wine() { bash cmake/wine-run.sh --stop build/windows >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# run_preset PRESET [TEST_JOBS]: configure, build and test one preset.
run_preset() {
  local preset=$1 tests_at_once=${2:-$jobs}
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$tests_at_once"
}

stage_checks() {
  echo "--- clang-format check of every C++ file"
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || return 1
  echo "--- includes name headers from the top, and no include cycle"
  python3 scripts/include_cycles.py || return 1
  echo "--- shellcheck of every script"
  git ls-files -z '*.sh' | xargs -0 shellcheck || return 1
  echo "--- the output filter folds without losing text"
  python3 -B scripts/brief_test.py || return 1
  echo "--- clang-tidy (.clang-tidy) over the native build's compile database"
  cmake --preset linux >/dev/null || return 1
  # Only the findings: not the line per file, nor the count of warnings left out.
  run-clang-tidy -p build/linux -j "$jobs" -quiet "^$PWD/" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' |
    { grep -vE '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? generated\.$' || true; }
  [ "${PIPESTATUS[0]}" -eq 0 ]
}
stage_linux() { run_preset linux "$test_jobs"; }
stage_sanitize() { run_preset sanitize "$test_jobs"; }
stage_tsan() { run_preset tsan "$test_jobs"; }
# Each fuzzer runs for a fixed time: more at once would give each fewer runs.
stage_fuzz() { run_preset fuzz; }
stage_windows() {
  run_preset windows || return 1
  echo "--- windows-i686: build only (wine64 cannot run 32-bit programs)"
  cmake --preset windows-i686 >/dev/null &&
    cmake --build --preset windows-i686 -j "$jobs" || return 1
  echo "--- windows-i686: the developer kit linked and inspected"
  (cd build/windows-i686 && cpack >/dev/null) &&
    bash tests/win/devkit_test.sh build/windows-i686 build/windows-i686/kits \
      i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix
}

stage_repro() { bash scripts/repro-check.sh build/repro; }

names=() results=() times=()
failed=0
for s in checks "${stages[@]}"; do
  echo "=== $s"
  start=$SECONDS
  if "stage_$s" 2>&1 | brief; then result=passed; else result=FAILED; failed=1; fi
  names+=("$s") results+=("$result") times+=($((SECONDS - start)))
  echo "=== $s: $result"
done

echo
echo "=== summary"
printf '%-10s %-7s %9s\n' stage result time
total=0
for i in "${!names[@]}"; do
  printf '%-10s %-7s %6d:%02d\n' "${names[$i]}" "${results[$i]}" $((times[i] / 60)) $((times[i] % 60))
  total=$((total + times[i]))
done
printf '%-10s %-7s %6d:%02d\n' total "$([ "$failed" -eq 0 ] && echo passed || echo FAILED)" \
  $((total / 60)) $((total % 60))
exit "$failed"
