#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
# Usage: install-deps.sh [native|windows|all]
set -euo pipefail
what=${1:-all}
native=(build-essential cmake ninja-build googletest libgtest-dev libgmock-dev libbenchmark-dev python3 procps
        clang libclang-rt-14-dev clang-format shellcheck libssl-dev nlohmann-json3-dev)
windows=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
         wine64 wine xvfb xauth fonts-noto-cjk imagemagick x11-utils llvm lld)
pkgs=()
case "$what" in
  native) pkgs=("${native[@]}") ;;
  windows) pkgs=("${windows[@]}") ;;
  all) pkgs=("${native[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
