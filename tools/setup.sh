#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Installs what the build and the tests need from Debian's archive, when it is missing, and for
# the Windows build fetches GLib's Debian sources and builds GLib for Windows into the cache.
# The only script that changes the machine: apt-get, and a deb-src sources file of its own
# (tools/apt/autologon-src.sources) beside apt's, through sudo when not root.
# Usage: tools/setup.sh [native|windows|demo|release|all|fresh|windows-arm64]   (default: all)
#   native    the native build: the plug-in, the stand-ins and their tests' libraries
#   windows   the Windows build and Wine, with GLib for Windows built into the cache
#   demo      what tools/demo.sh builds and shows: native and windows
#   release   windows, the ARM64 toolchain and GLib built into the cache (not arm64 Wine), and
#             what tools/release.sh reads and signs with
#   all       everything the tests, the benchmarks and the release use
#   fresh     what tools/fresh-debian.sh makes a pristine root with
#   windows-arm64  windows, and the ARM64 Windows build: its toolchain and GLib built into the
#             cache, and its test platform: qemu-user's aarch64 binfmt_misc entry, enabled, and
#             the ARM64 Debian root with arm64 Wine in the cache (tools/arm64-wine-root.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

native=(cmake ninja-build g++ pkg-config binutils libglib2.0-dev googletest libgtest-dev libgmock-dev python3
        rpcsvc-proto libtirpc-dev)
# The Windows binaries: clang, lld and the LLVM tools (ar, objdump, windres, pdbutil, addr2line)
# over mingw-w64's headers, import libraries, libstdc++ and libgcc; GLib's DLL, the host's, is
# built from Debian's sources by mingw's gcc and binutils (tools/build-windows-glib.sh); Wine runs
# them.
windows=(clang-19 lld-19 llvm-19 g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32
         binutils-mingw-w64-x86-64 wine64 meson dpkg-dev make bzip2 xz-utils)
# The release: the DLLs' import tables (pefile), Authenticode (osslsigncode, openssl) and the
# OpenPGP signature of SHA256SUMS (gnupg).
release=(python3-pefile osslsigncode openssl gnupg)
# The checks beyond the builds: benchmarks, lint, sanitizer and fuzz run-times, valgrind, strace
# (it watches the signing passphrase), and the SBOM's second validator (jsonschema).
checks=(libbenchmark-dev clang-format clang-tidy clang libclang-rt-14-dev valgrind reuse strace python3-jsonschema)
# The ARM64 toolchain is built with cmake and ninja (tools/build-arm64-toolchain.sh); ARM64
# Windows programs run in an arm64 Debian root made by debootstrap, its programs run by qemu-user
# through binfmt_misc.
arm64_toolchain=(cmake ninja-build python3 pkg-config)
windows_arm64=(debootstrap qemu-user-static binfmt-support "${arm64_toolchain[@]}")

case "${1:-all}" in
  native) wanted=("${native[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  demo) wanted=("${native[@]}" "${windows[@]}") ;;
  release) wanted=("${windows[@]}" "${arm64_toolchain[@]}" "${release[@]}") ;;
  all) wanted=("${native[@]}" "${windows[@]}" "${release[@]}" "${checks[@]}" "${windows_arm64[@]}") ;;
  fresh) wanted=(debootstrap) ;;
  windows-arm64) wanted=("${windows[@]}" "${windows_arm64[@]}") ;;
  *) echo "usage: $0 [native|windows|demo|release|all|fresh|windows-arm64]" >&2; exit 2 ;;
esac
mode=${1:-all}

log() { printf 'setup: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The deb-src entries GLib's sources come from, in a file of the project's own: the rest of apt's
# sources stays as it is, and each run that needs the file rewrites it whole.
deb_src=/etc/apt/sources.list.d/autologon-src.sources

sources_known() {
  local p v
  for p in "${PKGS[@]}"; do
    v=${p#*=}
    apt-cache madison "${p%%=*}" 2>/dev/null |
      awk -F'|' '$3 ~ /Sources/ { gsub(/ /, "", $2); print $2 }' | grep -qxF "$v" || return 1
  done
}

# GLib for Windows is built from Debian's source packages, downloaded here into the cache as the
# user: only the apt steps are root's. Building from them then needs apt no more.
fetch_glib_sources() {
  if [[ -f $SOURCES/.complete ]]; then log "sources already in $SOURCES"; return 0; fi
  if ! sources_known; then
    log "adding Debian's deb-src entries as $deb_src"
    "${sudo[@]}" install -m 644 tools/apt/autologon-src.sources "$deb_src"
    log "apt-get update..."
    # A failing third-party repository must not stop us; whether our
    # sources are now known is checked right after.
    "${sudo[@]}" apt-get update -q >&2 || log "apt-get update reported errors"
    sources_known || {
      for p in "${PKGS[@]}"; do apt-cache madison "${p%%=*}" | grep Sources >&2 || true; done
      die "pinned source versions not found in apt (set GLIB_VERSION etc. to one listed above)"
    }
  fi
  mkdir -p "$(dirname "$SOURCES")"
  local dl
  dl=$(mktemp -d "$SOURCES.XXXXXX")
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
    # Let apt's unprivileged downloader write here instead of falling back to root.
    chmod 755 "$dl"; chown _apt "$dl"
  fi
  log "downloading ${PKGS[*]}..."
  (cd "$dl" && apt-get source -q --download-only "${PKGS[@]}") >&2 || { rm -rf "$dl"; die "download failed"; }
  touch "$dl/.complete"
  rm -rf "$SOURCES"
  mv "$dl" "$SOURCES"
  chmod 755 "$SOURCES"
  log "sources in $SOURCES"
}

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  log "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [[ $mode =~ ^(windows-arm64|all)$ ]]; then
  # Without systemd nothing mounts binfmt_misc or enables the entry that qemu-user-static installs.
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e $binfmt/register ]; then
    log "mounting binfmt_misc on $binfmt"
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc $binfmt
  fi
  if ! grep -qx enabled $binfmt/qemu-aarch64 2>/dev/null; then
    log "enabling binfmt_misc's qemu-aarch64"
    "${sudo[@]}" update-binfmts --enable qemu-aarch64
  fi
  "${sudo[@]}" tools/arm64-wine-root.sh >/dev/null
fi

if [[ $mode =~ ^(windows|demo|release|all|windows-arm64)$ ]] && ! tools/build-windows-glib.sh --print-prefix >/dev/null 2>&1; then
  { read -r SOURCES; read -r -a PKGS; } < <(tools/build-windows-glib.sh --sources)
  fetch_glib_sources
  tools/build-windows-glib.sh >/dev/null
fi

# The ARM64 Windows build's toolchain: mingw-w64, compiler-rt and LLVM's C++ run-time for
# aarch64-w64-mingw32, from Debian's sources, for Debian's clang-19
# (tools/build-arm64-toolchain.sh); then GLib for ARM64 Windows with it, from the same sources as
# the x64 one. The release builds the ARM64 DLL with them.
if [[ $mode =~ ^(windows-arm64|all|release)$ ]] && ! tools/build-arm64-toolchain.sh --print-prefix >/dev/null 2>&1; then
  { read -r SOURCES; read -r -a PKGS; } < <(tools/build-arm64-toolchain.sh --sources)
  fetch_glib_sources
  tools/build-arm64-toolchain.sh >/dev/null
fi
if [[ $mode =~ ^(windows-arm64|all|release)$ ]] && ! tools/build-windows-glib.sh --arch arm64 --print-prefix >/dev/null 2>&1; then
  { read -r SOURCES; read -r -a PKGS; } < <(tools/build-windows-glib.sh --arch arm64 --sources)
  fetch_glib_sources
  tools/build-windows-glib.sh --arch arm64 >/dev/null
fi

# The release check validates the SBOM with npm packages pinned by tools/sbom-validate: Node.js
# and npm from Debian unless an npm is there already, then npm ci into the cache, once.
if [ "$mode" = all ]; then
  if ! command -v npm >/dev/null; then
    log "installing nodejs npm"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends nodejs npm
  fi
  tools/sbom-validate/validate.sh --install
fi
