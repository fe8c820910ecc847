#!/usr/bin/env bash
# The same commit gives the same kits: builds the release kits (Linux, Windows x86_64 and i686;
# the programs and the library alone, no tests) twice, in two folders at two times, the second
# from a copy of the tree elsewhere, under another umask, locale and time zone, and compares their SHA256SUMS and the unstripped binaries; where
# they differ, diffoscope shows where. Then it plants time stamps into the second build (another
# SOURCE_DATE_EPOCH for its Linux kit, a link time in its Windows DLL) and fails unless the
# comparison sees each of them.
# Usage: repro-check.sh [OUT_DIR]   (default build/repro; each run starts afresh there)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/repro}
jobs=$(nproc)
platforms=(linux windows windows-i686)

toolchain() {
  case $1 in
    windows) echo "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-mingw-x86_64.cmake" ;;
    windows-i686) echo "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-mingw-i686.cmake" ;;
  esac
}

# build SOURCE DIR PLATFORM: configure, build and pack, quietly unless something fails.
build() {
  local src=$1 dir=$2 platform=$3 log=$2.log
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  # shellcheck disable=SC2046  # no toolchain for the native build
  if ! { cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_BUILD_TESTS=OFF \
           -DHX_WERROR=ON $(toolchain "$platform") &&
         cmake --build "$dir" -j "$jobs" && (cd "$dir" && cpack); } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "FAIL: the $platform build in $dir failed (log: $log)"
    return 1
  fi
}

# sums DIR: the kits' sums and those of the unstripped binaries, by name.
sums() {
  cat "$1/kits/SHA256SUMS"
  (cd "$1/bin" && find . -maxdepth 1 -type f -print0 | sort -z | xargs -0 sha256sum | sed 's|  \./|  bin/|')
}

# same A B: 0 when both builds gave the same bytes; otherwise shows where they differ.
same() {
  local a=$1 b=$2
  if diff <(sums "$a") <(sums "$b") >/dev/null; then return 0; fi
  echo "--- $a and $b differ:"
  diff <(sums "$a") <(sums "$b") || true
  local name
  while read -r _ name; do
    local fa=$a/kits/$name fb=$b/kits/$name
    [[ $name == bin/* ]] && fa=$a/$name fb=$b/$name
    cmp -s "$fa" "$fb" && continue
    echo "--- diffoscope $name (first lines)"
    diffoscope --no-progress --text - "$fa" "$fb" 2>&1 | head -n 40 || true
  done < <(sums "$a")
  return 1
}

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
start=$SECONDS
# The second build's sources: the files of this tree (committed or not), in another folder. Both
# builds take the commit's time as it is now: a commit made meanwhile must not move one of them.
copy=$out/elsewhere/sources
mkdir -p "$copy"
git ls-files -z -co --exclude-standard | xargs -0 cp --parents -t "$copy"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH=$epoch
for p in "${platforms[@]}"; do
  echo "--- first build: $p"
  (umask 022 && LC_ALL=C TZ=UTC build "$PWD" "$out/a/$p" "$p")
done
for p in "${platforms[@]}"; do
  echo "--- second build: $p (sources and build elsewhere, umask 077, C.UTF-8, TZ=Asia/Tokyo)"
  (umask 077 && LC_ALL=C.UTF-8 TZ=Asia/Tokyo build "$copy" "$out/second-build-folder/$p" "$p")
done
failed=0
for p in "${platforms[@]}"; do
  if same "$out/a/$p" "$out/second-build-folder/$p"; then
    echo "same bytes: $p ($(wc -l <"$out/a/$p/kits/SHA256SUMS") kits and every binary)"
  else
    echo "FAIL: two builds of $p differ"
    failed=1
  fi
done

echo "--- planted time stamps must show"
b=$out/second-build-folder
(cd "$b/linux" && SOURCE_DATE_EPOCH=$(date +%s) cpack >/dev/null 2>&1)
if same "$out/a/linux" "$b/linux" >"$out/planted-linux.txt"; then
  echo "FAIL: a kit packed at another time was not told apart"
  failed=1
else
  echo "seen: the Linux kit packed with today's time ($out/planted-linux.txt)"
fi
if ! { cmake -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--insert-timestamp "$b/windows" &&
        cmake --build "$b/windows" -j "$jobs" &&
        (cd "$b/windows" && cpack); } >"$b/windows.log" 2>&1; then
  tail -n 20 "$b/windows.log"
  echo "FAIL: the DLL could not be linked with its time"
  failed=1
elif same "$out/a/windows" "$b/windows" >"$out/planted-windows.txt"; then
  echo "FAIL: a DLL with its link time was not told apart"
  failed=1
else
  grep -a -m2 -E '^[│ ]*[-+].*Time/Date' "$out/planted-windows.txt" || true
  echo "seen: HxLinkKit.dll linked with its time ($out/planted-windows.txt)"
fi
echo "reproducibility check: $((SECONDS - start)) s"
exit "$failed"
