#!/usr/bin/env bash
# The Windows kits as they are handed out, each unpacked into an empty folder: each holds its
# files, stripped, the binaries with version resources, SHA256SUMS listing each; the support
# programs answer --help and --version; the user kit runs a traced whole update under wine with the
# support kit's kplogger-sim.exe and TraceScope.exe. devkit_test.sh checks the developer kit.
#
#   kit_test.sh BUILD_DIR KITS_DIR hxauto.exe VERSION OBJDUMP
set -euo pipefail

build=$1 kits=$2 hxauto=$3 version=$4 objdump=$5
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

expect_files user KPKN63Update.exe HxLinkKit.dll KPKN63Station.exe Readme.txt
expect_files support TraceScope.exe kplogger-sim.exe Readme-support.txt
expect_readme "$work/user/Readme.txt"
expect_readme "$work/support/Readme-support.txt"
expect_readme "$work/devkit/Readme-devkit.txt"
(cd "$kits" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the kits"
[ "$(wc -l <"$kits/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS lists other than the three kits"

expect_release_binary "$work/user/KPKN63Update.exe" KPKN63Update.exe
expect_release_binary "$work/user/HxLinkKit.dll" HxLinkKit.dll
expect_release_binary "$work/user/KPKN63Station.exe" KPKN63Station.exe
expect_release_binary "$work/support/TraceScope.exe" TraceScope.exe
expect_release_binary "$work/support/kplogger-sim.exe" kplogger-sim.exe
expect_release_binary "$work/devkit/bin/HxLinkKit.dll" HxLinkKit.dll
grep -q '<supportedOS Id=' "$work/user/KPKN63Update.exe" ||
    fail "the program's manifest names no supported system"

# The user kit, run where it was unpacked, with the support kit's viewer and simulator.
cp "$work/support/TraceScope.exe" "$work/user/"
HX_KIT_DIR=$work/user bash "$here/full_update.sh" traced "$build" \
    "$work/user/KPKN63Update.exe" "$work/user/HxLinkKit.dll" "$hxauto" \
    "$work/support/kplogger-sim.exe"

# The support programs answer --help and --version (the program itself takes no command line).
# Assigned first: a failed set-up then stops the script instead of leaving wine unset.
wine_env=$("$here/../../cmake/wine-run.sh" --env "$build")
eval "$wine_env"
for program in TraceScope kplogger-sim; do
    out=$(cd "$work/support" && wine "./$program.exe" --help | tr -d '\r') || fail "$program --help"
    [[ "$out" == Usage:* ]] || fail "$program.exe --help printed '$out'"
    out=$(cd "$work/support" && wine "./$program.exe" --version | tr -d '\r') ||
        fail "$program --version"
    [ "$out" = "$program $version" ] || fail "$program.exe --version printed '$out'"
done
# The Windows way of asking for help, and the short one.
for flag in '/?' -h; do
    out=$(cd "$work/support" && wine ./TraceScope.exe "$flag" | tr -d '\r') || fail "TraceScope $flag"
    [[ "$out" == Usage:* ]] || fail "TraceScope.exe $flag printed '$out'"
done
echo "PASS: kits"
