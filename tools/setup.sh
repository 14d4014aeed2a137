#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's archive, when it is missing, and for
# the Windows build fetches GLib's Debian sources and builds GLib for Windows into the cache.
# The only script that changes the machine: apt-get and apt's sources, through sudo when not root.
# Usage: tools/setup.sh [native|windows|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

native=(cmake ninja-build g++ pkg-config binutils libglib2.0-dev googletest libgtest-dev libgmock-dev
        clang-format clang-tidy clang libclang-rt-14-dev python3 valgrind rpcsvc-proto libtirpc-dev
        libbenchmark-dev)
# Release tooling beside the cross compiler and Wine: the PE audit (pefile), the PDB check
# (llvm-pdbutil-14), signing (osslsigncode, openssl; strace watches its passphrase in the test).
windows=(g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 meson
         dpkg-dev make bzip2 xz-utils python3-pefile llvm-14 osslsigncode openssl strace)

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
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "${1:-all}" != native ] && ! tools/build-windows-glib.sh --print-prefix >/dev/null 2>&1; then
  tools/build-windows-glib.sh --fetch
  tools/build-windows-glib.sh >/dev/null
fi
