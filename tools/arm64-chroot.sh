#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Runs a command chrooted in an ARM64 root (tools/arm64-wine-root.sh), its programs emulated by
# qemu-user through binfmt_misc: tools/arm64-chroot.sh ROOT [--bind DIR]... -- COMMAND [ARG]...
# Each DIR is bound at its own path inside. As root only.
# The mounts (/proc, /dev, /sys and the binds) live in a mount namespace of the command's own:
# the machine never sees them, and they go when the last process in it ends, a Wine server left
# running included, whatever way the command ends.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "arm64-chroot: needs root (chroot, mount)" >&2; exit 1; }
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift
root=${1:?usage: arm64-chroot.sh ROOT [--bind DIR]... -- COMMAND [ARG]...}
shift
binds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  [ "$1" = --bind ] && [ $# -ge 2 ] || { echo "arm64-chroot: unexpected $1" >&2; exit 2; }
  binds+=("$(realpath -e -- "$2")")
  shift 2
done
[ "${1:-}" = -- ] && [ $# -ge 2 ] || { echo "arm64-chroot: no command" >&2; exit 2; }
shift

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
for dir in "${binds[@]}"; do
  mkdir -p "$root$dir"
  mount --bind "$dir" "$root$dir"
done
exec chroot "$root" "$@"
