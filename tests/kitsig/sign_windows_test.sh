#!/usr/bin/env bash
# packaging/sign-windows.sh with a throw-away certificate authority made here: every .exe and .dll
# of the Windows user kit signed verifies against that authority; a changed byte fails; a
# certificate not for code signing and a missing password file are refused with nothing signed;
# a PKCS#12 and its password file sign too, the password never shown; detached signatures attach
# to the unsigned bytes; and the signed kit still updates a simulated logger under wine.
#
#   sign_windows_test.sh BUILD_DIR KITS_DIR hxauto.exe
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with $?" >&2' ERR
build=$1 kits=$2 hxauto=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sign=$here/../../packaging/sign-windows.sh
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The authority, a code-signing certificate it issued, and a web server's one.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
issue() { # issue NAME EKU
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
    "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
issue maker codeSigning
issue web serverAuth
printf 'not-shown-%s\n' "$RANDOM$RANDOM" >pass.txt
openssl pkcs12 -export -in maker.pem -inkey maker.key -certfile ca.pem -out maker.p12 \
  -passout file:pass.txt

user=$(find "$kits" -maxdepth 1 -name 'KPKN63Update-*-win64.zip' | head -n 1)
[ -n "$user" ] || fail "no user kit in $kits"
unpack() { rm -rf "$1" && mkdir -p "$1" && (cd "$1" && python3 -m zipfile -e "$user" .); }
binaries() { find "$1" -type f \( -name '*.exe' -o -name '*.dll' \) | sort; }
verify_all() {
  local n=0 f
  for f in $(binaries "$1"); do
    osslsigncode verify -CAfile ca.pem -in "$f" >"$work/verify.log" 2>&1 ||
      fail "$f does not verify: $(tail -n 5 "$work/verify.log")"
    n=$((n + 1))
  done
  ((n >= 3)) || fail "only $n binaries in $1"
}
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

echo "--- certificate and key files"
unpack kit
bash "$sign" --cert maker.pem --key maker.key kit
verify_all kit

echo "--- one changed byte"
cp kit/HxLinkKit.dll changed.dll
printf '\x01' | dd of=changed.dll bs=1 seek=1200 conv=notrunc status=none
if osslsigncode verify -CAfile ca.pem -in changed.dll >/dev/null 2>&1; then
  fail "a changed DLL still verifies"
fi

echo "--- refused: not for code signing, no password file"
unpack plain
before=$(sums plain)
refused() { # refused WHY ARGS...: the script fails with WHY and leaves the kit as it was
  local why=$1
  shift
  if bash "$sign" "$@" plain >out.txt 2>&1; then fail "signed with $*"; fi
  grep -q "$why" out.txt || fail "no '$why' in: $(cat out.txt)"
  [ "$(sums plain)" = "$before" ] || fail "files changed by a refused run ($*)"
}
refused "not a code-signing certificate" --cert web.pem --key web.key
refused "no such password file" --pkcs12 maker.p12 --password-file missing.txt
refused "needs --password-file" --pkcs12 maker.p12

echo "--- PKCS#12 and its password file"
unpack p12
bash "$sign" --pkcs12 maker.p12 --password-file pass.txt p12 >out.txt 2>&1 || fail "$(cat out.txt)"
verify_all p12
if grep -rqF "$(cat pass.txt)" out.txt p12; then fail "the password shows"; fi

echo "--- detached signatures, attached to the unsigned bytes"
unpack detached
before=$(sums detached)
bash "$sign" --cert maker.pem --key maker.key --detached sigs detached
[ "$(sums detached)" = "$before" ] || fail "--detached changed the files"
bash "$sign" --attach sigs --ca-file ca.pem detached
verify_all detached
# A signature attached to other bytes is refused.
unpack other
printf '\x01' | dd of=other/HxLinkKit.dll bs=1 seek=1200 conv=notrunc status=none
if bash "$sign" --attach sigs --ca-file ca.pem other >out.txt 2>&1; then
  fail "a signature was attached to other bytes"
fi
grep -q "does not fit these bytes" out.txt || fail "$(cat out.txt)"

echo "--- the signed kit under wine"
HX_KIT_DIR=$work/kit bash "$here/../win/full_update.sh" first_flavour "$build" \
  "$work/kit/KPKN63Update.exe" "$work/kit/HxLinkKit.dll" "$hxauto" \
  "$build/bin/kplogger-sim.exe"
echo "PASS: signed Windows kit"
