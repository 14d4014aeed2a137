#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Installs what the build and the tests need from Debian's archive, when it is missing, and for
# the Windows build fetches GLib's Debian sources and builds GLib for Windows into the cache.
# The only script that changes the machine: apt-get, and a deb-src sources file of its own
# (tools/apt/autologon-src.sources) beside apt's, through sudo when not root.
# Usage: tools/setup.sh [native|windows|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

native=(cmake ninja-build g++ pkg-config binutils libglib2.0-dev googletest libgtest-dev libgmock-dev
        clang-format clang-tidy clang libclang-rt-14-dev python3 valgrind rpcsvc-proto libtirpc-dev
        libbenchmark-dev reuse)
# The Windows binaries: clang, lld and the LLVM tools (ar, objdump, windres, pdbutil) over
# mingw-w64's headers, import libraries, libstdc++ and libgcc; GLib's DLL, the host's, is built
# from Debian's sources by mingw's gcc (tools/build-windows-glib.sh). Release tooling beside them:
# the PE audit (pefile), signing (osslsigncode, openssl; strace watches its passphrase in the test),
# the OpenPGP signature of SHA256SUMS (gnupg).
windows=(clang-19 lld-19 llvm-19 g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32
         binutils-mingw-w64-x86-64 wine64 meson dpkg-dev make bzip2 xz-utils python3-pefile
         osslsigncode openssl strace gnupg)

case "${1:-all}" in
  native) wanted=("${native[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  all) wanted=("${native[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac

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

if [ "${1:-all}" != native ] && ! tools/build-windows-glib.sh --print-prefix >/dev/null 2>&1; then
  { read -r SOURCES; read -r -a PKGS; } < <(tools/build-windows-glib.sh --sources)
  fetch_glib_sources
  tools/build-windows-glib.sh >/dev/null
fi

# The release check validates the SBOM with npm packages pinned by tools/sbom-validate: Node.js
# and npm from Debian unless an npm is there already, then npm ci into the cache, once.
if [ "${1:-all}" = all ]; then
  if ! command -v npm >/dev/null; then
    log "installing nodejs npm"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends nodejs npm
  fi
  tools/sbom-validate/validate.sh --install
fi
