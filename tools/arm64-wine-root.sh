#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Makes, once, in the cache, a Debian arm64 root with Debian's arm64 wine64 and a booted Wine
# prefix at /wineprefix inside it, for ARM64 Windows programs (tools/wine-run-arm64.sh). As root,
# with debootstrap and qemu-user-static's aarch64 binfmt_misc entry (tools/setup.sh windows-arm64).
# Usage: tools/arm64-wine-root.sh           make the root unless complete; print its path
#        tools/arm64-wine-root.sh --print   print its path if complete, else fail
#        tools/arm64-wine-root.sh --check   name what the root lacks, and fail if anything
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
suite=bookworm
wine_version=${ARM64_WINE_VERSION:-8.0~repack-4}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# The name holds what decides the contents; r2 and on when these steps change them.
root=${XDG_CACHE_HOME:-$HOME/.cache}/autologon/arm64-wine-root-$suite-wine-$wine_version-r1
marker=.autologon-complete

log() { printf 'arm64-wine-root: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

# What the tests start, where a complete root holds it; the marker is written last.
complete=(
  "$marker"
  usr/lib/wine/{wine64,wineserver64} usr/lib/aarch64-linux-gnu/wine/aarch64-unix/ntdll.so
  wineprefix/{system.reg,user.reg}
  wineprefix/drive_c/windows/system32/{start,cmd,reg,wineboot,services,rpcss,svchost,plugplay}.exe
  wineprefix/drive_c/windows/system32/{winedevice,explorer}.exe
  wineprefix/drive_c/windows/system32/{ntdll,kernelbase,kernel32,advapi32,sechost,msvcrt,ucrtbase}.dll
)
lacking() {
  local entry missing=()
  for entry in "${complete[@]}"; do
    [ -e "$root/$entry" ] || missing+=("$entry")
  done
  echo "${missing[*]}"
}

case "${1:-}" in
  --check)
    absent=$(lacking)
    [ -z "$absent" ] || { log "$root is incomplete: no $absent"; exit 1; }
    exit 0 ;;
  --print)
    absent=$(lacking)
    [ -z "$absent" ] || die "$root is incomplete (no $absent): make it with tools/setup.sh windows-arm64"
    echo "$root"
    exit 0 ;;
  '') ;;
  *) echo "usage: $0 [--print|--check]" >&2; exit 2 ;;
esac

if [ -z "$(lacking)" ]; then echo "$root"; exit 0; fi
[ "$(id -u)" -eq 0 ] || die "making the root needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || die "no debootstrap: run tools/setup.sh windows-arm64"
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null &&
  grep -q '^flags:.*F' /proc/sys/fs/binfmt_misc/qemu-aarch64 ||
  die "qemu-aarch64 is not an enabled binfmt_misc entry with its interpreter fixed: run tools/setup.sh windows-arm64"

# A mount under the root would be followed by rm -rf into what it shows.
if awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
  die "something is mounted under $root: unmount it first"
fi
log "making $root (about 3 minutes; the log is $root.log)"
SECONDS=0
rm -rf --one-file-system "$root"
mkdir -p "$(dirname "$root")"
: >"$root.log"
step() {
  log "$1"
  shift
  "$@" >>"$root.log" 2>&1 || { tail -n 40 "$root.log" >&2; die "failed: $*"; }
}
in_root() { "$tools/arm64-chroot.sh" "$root" -- "$@"; }

step "debootstrap, first stage" debootstrap --arch=arm64 --variant=minbase --foreign "$suite" "$root" "$mirror"
step "debootstrap, second stage, emulated" in_root /debootstrap/debootstrap --second-stage
# The machine's own apt settings (a proxy, an archive snapshot's validity), not those that come
# with its packages: they reach the archive the same way inside.
for conf in /etc/apt/apt.conf.d/*; do
  [ -f "$conf" ] && ! dpkg-query -S "$conf" >/dev/null 2>&1 || continue
  cp -- "$conf" "$root/etc/apt/apt.conf.d/"
done
step "apt-get update" in_root apt-get update -q
step "installing wine64 $wine_version" in_root env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "wine64=$wine_version"
step "apt-get clean" in_root apt-get clean
# Without 32-bit Wine wineboot complains about syswow64, which does not matter here. It returns
# before the prefix is ready; the server's exit says it is.
step "wineboot -i in /wineprefix" in_root env WINEPREFIX=/wineprefix WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i
step "waiting for the Wine server" in_root env WINEPREFIX=/wineprefix /usr/lib/wine/wineserver -w
echo "$suite wine64=$wine_version" >"$root/$marker.tmp"
absent=$(lacking)
[ "$absent" = "$marker" ] || die "$root is incomplete after making it: no ${absent#"$marker "}"
mv "$root/$marker.tmp" "$root/$marker"
log "complete: $(du -sh --one-file-system "$root" | cut -f1) in $SECONDS s"
echo "$root"
