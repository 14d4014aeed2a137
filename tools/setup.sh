#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's archive, when it is missing.
# Usage: tools/setup.sh [native|windows|all]   (default: all)
set -euo pipefail

native=(cmake ninja-build g++ pkg-config binutils libglib2.0-dev googletest libgtest-dev libgmock-dev
        clang-format clang-tidy clang libclang-rt-14-dev python3 valgrind rpcsvc-proto libtirpc-dev
        libbenchmark-dev)
windows=(g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 meson
         dpkg-dev osslsigncode openssl strace)

case "${1:-all}" in
  native) wanted=("${native[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  all) wanted=("${native[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
