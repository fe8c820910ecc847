#!/usr/bin/env bash
# The Windows kits as they are handed out, each unpacked into an empty folder: each holds its
# files, stripped, the binaries with version resources; the user kit runs a traced whole update
# under wine with the support kit's kplogger-sim.exe and TraceScope.exe; a program built against
# the developer kit alone loads its DLL and calls it.
#
#   kit_test.sh BUILD_DIR KITS_DIR hxauto.exe C_COMPILER OBJDUMP
set -euo pipefail

build=$1 kits=$2 hxauto=$3 cc=$4 objdump=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "$build/kit-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

unpack() {  # unpack NAME ZIP: into the empty folder $work/NAME
    local zips=()
    mapfile -t zips < <(compgen -G "$kits/$2" || true)
    [ "${#zips[@]}" -eq 1 ] || fail "no single kit $2 in $kits: ${zips[*]}"
    mkdir "$work/$1"
    (cd "$work/$1" && cmake -E tar xf "${zips[0]}")
}

expect_files() {  # expect_files NAME FILE...: exactly these files, nothing else
    local name=$1
    shift
    local got want
    got=$(cd "$work/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "$name kit holds '$got', expected '$want'"
}

expect_release_binary() {  # expect_release_binary FILE ORIGINAL-NAME
    local sections
    sections=$("$objdump" -h "$1") || fail "$1 is not a binary objdump reads"
    ! grep -q ' \.debug_' <<<"$sections" || fail "$1 carries debug information"
    python3 - "$1" "$2" <<'PY' || fail "$1 has no version resource naming $2"
import sys
data = open(sys.argv[1], "rb").read()
for text in ("VS_VERSION_INFO", "OriginalFilename", sys.argv[2]):
    if text.encode("utf-16le") not in data:
        sys.exit(1)
PY
}

expect_readme() {  # UTF-8 with a byte-order mark or plain ASCII, Windows line ends only
    python3 - "$1" <<'PY' || fail "$1 is not a read-me with Windows line ends"
import sys
data = open(sys.argv[1], "rb").read()
data.decode("utf-8")
if not data or data.count(b"\n") != data.count(b"\r\n"):
    sys.exit(1)
if any(b > 0x7F for b in data) and not data.startswith(b"\xef\xbb\xbf"):
    sys.exit(1)
PY
}

unpack user 'KPKN63Update-[0-9]*.zip'
unpack support 'KPKN63Update-support-*.zip'
unpack devkit 'HxLinkKit-devkit-*.zip'

expect_files user KPKN63Update.exe HxLinkKit.dll Readme.txt
expect_files support TraceScope.exe kplogger-sim.exe Readme.txt
expect_files devkit Readme.txt bin/HxLinkKit.dll include/HxLinkKit.h lib/libHxLinkKit.dll.a
for kit in user support devkit; do expect_readme "$work/$kit/Readme.txt"; done
expect_release_binary "$work/user/KPKN63Update.exe" KPKN63Update.exe
expect_release_binary "$work/user/HxLinkKit.dll" HxLinkKit.dll
expect_release_binary "$work/support/TraceScope.exe" TraceScope.exe
expect_release_binary "$work/devkit/bin/HxLinkKit.dll" HxLinkKit.dll
grep -q '<supportedOS Id=' "$work/user/KPKN63Update.exe" ||
    fail "the program's manifest names no supported system"

# The user kit, run where it was unpacked, with the support kit's viewer and simulator.
cp "$work/support/TraceScope.exe" "$work/user/"
HX_KIT_DIR=$work/user bash "$here/full_update.sh" traced "$build" \
    "$work/user/KPKN63Update.exe" "$work/user/HxLinkKit.dll" "$hxauto" \
    "$work/support/kplogger-sim.exe"

# A caller built from the developer kit alone: header, import library, and the DLL beside it.
mkdir "$work/caller"
cat >"$work/caller/caller.c" <<'C'
#include <stdio.h>

#include "HxLinkKit.h"

int main(void) {
    unsigned char frame[64] = {0};
    printf("loggers=%d send=%d\n", (int)HxLinkKit_GetConnectNum(),
           (int)HxLinkKit_SndData(0, frame, 64));
    return 0;
}
C
"$cc" -I"$work/devkit/include" "$work/caller/caller.c" -L"$work/devkit/lib" -lHxLinkKit \
    -o "$work/caller/caller.exe" || fail "a caller does not build against the developer kit"
cp "$work/devkit/bin/HxLinkKit.dll" "$work/caller/"
eval "$("$here/../../cmake/wine-run.sh" --env "$build")"
out=$(cd "$work/caller" && wine ./caller.exe | tr -d '\r')
# No logger is registered now, and nothing is open in slot 0.
[ "$out" = "loggers=0 send=-1" ] || fail "the developer kit's caller printed '$out'"
echo "PASS: kits"
