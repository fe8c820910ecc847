#!/usr/bin/env bash
# Signs every .exe and .dll under DIR with Authenticode (SHA-256), in place or as detached
# signatures to be attached later to the very same (reproducible) bytes.
#
#   sign-windows.sh --cert CERT.pem --key KEY.pem [--password-file FILE] DIR
#   sign-windows.sh --pkcs12 CERT.p12 --password-file FILE DIR
#   ... [--timestamp URL] [--detached SIGDIR]   sign copies; write SIGDIR/<file>.sig, DIR unchanged
#   sign-windows.sh --attach SIGDIR [--ca-file CA.pem] DIR
#                            attach the signatures of SIGDIR to DIR's files, each checked against
#                            CA.pem (default: the system's authorities) and the bytes it goes to
#
# The certificate must be for code signing (extended key usage codeSigning); the chain of its
# issuers may follow it in CERT.pem. The key and the password are read from their files by
# osslsigncode alone: they are never on a command line, in the output or left in DIR.
set -euo pipefail

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
die() {
  echo "sign-windows: $*" >&2
  exit 1
}

cert="" key="" pkcs12="" passfile="" detached="" attach="" timestamp="" cafile="" dir=""
while (($#)); do
  case $1 in
    --cert) cert=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --pkcs12) pkcs12=${2:?}; shift 2 ;;
    --password-file) passfile=${2:?}; shift 2 ;;
    --detached) detached=${2:?}; shift 2 ;;
    --attach) attach=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    --ca-file) cafile=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "sign-windows: unknown option $1" >&2; usage ;;
    *) [ -z "$dir" ] || usage; dir=$1; shift ;;
  esac
done
[ -n "$dir" ] || usage
[ -d "$dir" ] || die "$dir is not a folder"
command -v osslsigncode >/dev/null || die "osslsigncode is not installed (Debian: osslsigncode)"

mapfile -d '' files < <(cd "$dir" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 |
                          sort -z)
((${#files[@]})) || die "no .exe or .dll under $dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$attach" ]; then
  [ -z "$cert$key$pkcs12$detached" ] || die "--attach takes no certificate or key"
  for f in "${files[@]}"; do
    sig=$attach/${f#./}.sig
    [ -f "$sig" ] || die "no signature $sig for $f"
    check=()
    [ -z "$cafile" ] || check=(-CAfile "$cafile")
    osslsigncode attach-signature "${check[@]}" -sigin "$sig" -in "$dir/$f" -out "$work/out" \
      >"$work/log" 2>&1 || die "$f: the signature does not fit these bytes: $(tail -n 2 "$work/log")"
    cat "$work/out" >"$dir/$f"
    rm -f "$work/out"
    echo "attached: ${f#./}"
  done
  exit 0
fi

signer=()
if [ -n "$pkcs12" ]; then
  [ -z "$cert$key" ] || die "give --pkcs12 or --cert and --key, not both"
  [ -f "$pkcs12" ] || die "$pkcs12: no such file"
  [ -n "$passfile" ] || die "--pkcs12 needs --password-file"
  [ -f "$passfile" ] || die "$passfile: no such password file"
  # The certificate alone, for the check below; the password goes by its file.
  openssl pkcs12 -in "$pkcs12" -passin "file:$passfile" -nokeys -clcerts -out "$work/cert.pem" \
    2>/dev/null || die "$pkcs12: cannot be read with the password of $passfile"
  signer=(-pkcs12 "$pkcs12" -readpass "$passfile")
  cert_check=$work/cert.pem
else
  if [ -z "$cert" ] || [ -z "$key" ]; then die "give --cert and --key, or --pkcs12"; fi
  [ -f "$cert" ] || die "$cert: no such file"
  [ -f "$key" ] || die "$key: no such file"
  signer=(-certs "$cert" -key "$key")
  if [ -n "$passfile" ]; then
    [ -f "$passfile" ] || die "$passfile: no such password file"
    signer+=(-readpass "$passfile")
  fi
  cert_check=$cert
fi
# A certificate not made for code signing gives signatures Windows does not accept.
openssl x509 -in "$cert_check" -noout -ext extendedKeyUsage 2>/dev/null | grep -q "Code Signing" ||
  die "$(openssl x509 -in "$cert_check" -noout -subject 2>/dev/null || echo "$cert_check"):" \
      "not a code-signing certificate (extended key usage codeSigning)"
[ -z "$timestamp" ] || signer+=(-t "$timestamp")
[ -z "$detached" ] || mkdir -p "$detached"

for f in "${files[@]}"; do
  osslsigncode sign "${signer[@]}" -h sha256 -n "KP/KN-63 Update" -in "$dir/$f" \
    -out "$work/out" >"$work/log" 2>&1 || die "$f: not signed: $(tail -n 3 "$work/log")"
  if [ -n "$detached" ]; then
    mkdir -p "$(dirname "$detached/${f#./}")"
    osslsigncode extract-signature -in "$work/out" -out "$detached/${f#./}.sig" >/dev/null ||
      die "$f: the signature could not be taken out"
    echo "detached: ${f#./}.sig"
  else
    cat "$work/out" >"$dir/$f"
    echo "signed: ${f#./}"
  fi
  rm -f "$work/out"
done
