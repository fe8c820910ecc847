#!/usr/bin/env bash
# The Windows developer kit, unpacked into an empty folder, as its Readme says it is used:
#  - the header compiles as C89 and as C++ (MinGW, and clang for Visual C++'s ABI);
#  - the sample, compiled for Visual C++'s ABI (clang) and linked by lld-link (link.exe's
#    command line) against lib/HxLinkKit.lib alone, imports exactly the DLL's exports; in a
#    32-bit kit this proves the header's calling convention matches the DLL's undecorated names;
#  - find_package(HxLinkKit) builds the sample with MinGW;
#  - on x86-64, both samples run under wine against the support kit's simulator and probe it.
#
#   devkit_test.sh BUILD_DIR KITS_DIR MINGW_C_COMPILER MINGW_CXX_COMPILER
set -euo pipefail

build=$(cd "$1" && pwd) kits=$(cd "$2" && pwd) cc=$3 cxx=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d "$build/devkit-test.XXXXXX")
simpid=""
cleanup() {
    if [ -n "$simpid" ]; then
        touch "$work/run/stop.flag"
        wait "$simpid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

unpack() {  # unpack NAME PATTERN: the one kit matching PATTERN into the empty folder $work/NAME
    local zips=()
    mapfile -t zips < <(compgen -G "$kits/$2" || true)
    [ "${#zips[@]}" -eq 1 ] || fail "no single kit $2 in $kits: ${zips[*]}"
    mkdir "$work/$1"
    (cd "$work/$1" && cmake -E tar xf "${zips[0]}")
    basename "${zips[0]}"
}

zip=$(unpack devkit 'HxLinkKit-devkit-*.zip')
kit=$work/devkit
case "$zip" in
    *-win64.zip) arch=x86_64 machine=x64 ;;
    *-win32.zip) arch=i686 machine=x86 ;;
    *) fail "no architecture in the kit's name $zip" ;;
esac
runtime_libs=/usr/$arch-w64-mingw32/lib

step "files"
got=$(cd "$kit" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
want="Readme-devkit.txt bin/HxLinkKit.dll include/HxLinkKit.h lib/HxLinkKit.lib "
want+="lib/cmake/HxLinkKit/HxLinkKitConfig.cmake lib/cmake/HxLinkKit/HxLinkKitConfigVersion.cmake "
want+="lib/cmake/HxLinkKit/HxLinkKitTargets-relwithdebinfo.cmake lib/cmake/HxLinkKit/HxLinkKitTargets.cmake "
want+="lib/libHxLinkKit.dll.a sample/CMakeLists.txt sample/hxlink_sample.c "
[ "$got" = "$want" ] || fail "the developer kit holds '$got', expected '$want'"
for f in $want; do
    case "$f" in
        Readme-devkit.txt | lib/cmake/*/HxLinkKitConfigVersion.cmake) ;;
        lib/cmake/*) grep -qF "lib\\cmake\\HxLinkKit\\" "$kit/Readme-devkit.txt" ||
            fail "the Readme does not name the CMake package's folder" ;;
        *) grep -qF "${f//\//\\}" "$kit/Readme-devkit.txt" || fail "the Readme does not name $f" ;;
    esac
done

step "the header as C89 and C++, with MinGW and for Visual C++'s ABI"
printf '#include "HxLinkKit.h"\nint32_t hx_count(void) { return HxLinkKit_GetConnectNum(); }\n' \
    >"$work/header.c"
strict=(-Wall -Wextra -Werror -pedantic-errors -fsyntax-only -I"$kit/include")
"$cc" -std=c89 "${strict[@]}" "$work/header.c" || fail "the header is no C89 for MinGW"
for std in c++98 c++20; do
    "$cxx" -std=$std "${strict[@]}" -x c++ "$work/header.c" || fail "the header is no $std"
done
for lang in "c -std=c89" "c++ -std=c++14"; do
    # shellcheck disable=SC2086  # the language and its standard are two words
    clang --target=$arch-pc-windows-msvc -ffreestanding "${strict[@]}" -x $lang "$work/header.c" ||
        fail "the header does not compile for Visual C++'s ABI as $lang"
done

step "the sample for Visual C++'s ABI, linked by lld-link against HxLinkKit.lib alone"
# No Visual C++ C runtime here: MinGW's C headers and msvcrt's import library stand in for it, and
# an entry without C runtime start-up flushes the output before the process ends.
printf '#include <stdio.h>\nint main(void);\nint hx_entry(void) { int rc = main(); fflush(NULL); return rc; }\n' \
    >"$work/entry.c"
msvc=(clang "--target=$arch-pc-windows-msvc" -D__USE_MINGW_ANSI_STDIO=0 -isystem "/usr/$arch-w64-mingw32/include")
"${msvc[@]}" -I"$kit/include" -c "$kit/sample/hxlink_sample.c" -o "$work/sample.obj"
"${msvc[@]}" -c "$work/entry.c" -o "$work/entry.obj"
mkdir "$work/msvc"
safeseh=()  # MinGW's msvcrt stand-in carries no SEH tables
[ "$machine" = x86 ] && safeseh=(/safeseh:no)
lld-link /nologo /machine:$machine "${safeseh[@]}" /subsystem:console /entry:hx_entry /out:"$work/msvc/sample.exe" \
    "$work/sample.obj" "$work/entry.obj" "$kit/lib/HxLinkKit.lib" \
    "$runtime_libs/libmsvcrt.a" "$runtime_libs/libkernel32.a" ||
    fail "the sample does not link against lib/HxLinkKit.lib"
exports=$(llvm-readobj --coff-exports "$kit/bin/HxLinkKit.dll" | sed -n 's/^ *Name: //p' | sort)
imports=$(llvm-readobj --coff-imports "$work/msvc/sample.exe" |
    awk '/Name: /{dll=$2} /Symbol: /{if (dll == "HxLinkKit.dll") print $2}' | sort)
[ "$(wc -l <<<"$exports")" -eq 6 ] || fail "the DLL exports: $exports"
[ "$imports" = "$exports" ] || fail "the sample imports '$imports', the DLL exports '$exports'"
# Each short import member gives the name it imports by: its symbol as it is ("name"), or
# without the leading underscore and any @N ("undecorate", "noprefix"). They must be the DLL's.
members=$(llvm-readobj "$kit/lib/HxLinkKit.lib" | awk '
    /^Name type: / {type = $3}
    /^Symbol: / && $2 !~ /^__imp_/ {
        name = $2
        if (type != "name") sub(/^_/, "", name)
        if (type == "undecorate") sub(/@.*/, "", name)
        print name
    }' | sort)
[ "$members" = "$exports" ] || fail "HxLinkKit.lib imports '$members'"

step "the sample through find_package(HxLinkKit), with MinGW"
cmake -G Ninja -S "$kit/sample" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$kit" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-$arch.cmake" >/dev/null ||
    fail "find_package(HxLinkKit) does not configure the sample"
commands=$(cmake --build "$work/cmake" --verbose) || fail "the sample does not build with find_package"
grep -q "lib/libHxLinkKit.dll.a" <<<"$commands" || fail "MinGW was not given its own import library"

if [ "$arch" != x86_64 ]; then
    echo "PASS: devkit ($zip; 32-bit programs are built and inspected, not run)"
    exit 0
fi

step "both samples under wine, probing the support kit's simulated logger"
unpack support 'KPKN63Update-support-*.zip' >/dev/null
mkdir "$work/run"
cp "$work/msvc/sample.exe" "$work/run/msvc-sample.exe"
cp "$work/cmake/hxlink_sample.exe" "$work/run/mingw-sample.exe"
cp "$kit/bin/HxLinkKit.dll" "$work/support/kplogger-sim.exe" "$work/run/"
# Assigned first: a failed set-up then stops the script instead of leaving wine unset.
wine_env=$("$repo/cmake/wine-run.sh" --env "$build")
eval "$wine_env"
(cd "$work/run" && exec wine ./kplogger-sim.exe --stop-file stop.flag name=a,model=26) \
    >"$work/run/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 1 600); do
    grep -q '^ready' "$work/run/sim.log" && break
    kill -0 "$simpid" 2>/dev/null || fail "the simulator ended early: $(cat "$work/run/sim.log")"
    sleep 0.1
done
grep -q '^ready' "$work/run/sim.log" || fail "the simulator did not come up"
for sample in msvc-sample mingw-sample; do
    out=$(cd "$work/run" && wine "./$sample.exe" | tr -d '\r') || fail "$sample failed: $out"
    [ "$out" = $'loggers: 1\nlogger 0: model 26 (KP/KN-63)' ] || fail "$sample printed '$out'"
done
touch "$work/run/stop.flag"
wait "$simpid" || fail "the simulator failed"
simpid=""
grep -q '^summary a: probes=2 .* violations=0' "$work/run/sim.log" ||
    fail "the simulator saw: $(grep '^summary' "$work/run/sim.log")"
echo "PASS: devkit ($zip)"
