#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Checks the README's promise on a pristine Debian bookworm: makes a root with debootstrap
# (minbase, plus git and ca-certificates), carries in this machine's extra CA certificates and apt
# settings (a registry may sit behind them), clones the current commit into it, and runs
# tools/demo.sh, then tools/test.sh, inside it with /proc, /sys and /dev mounted. Prints each
# command's time and exit status; exits 0 when both are 0. Not part of the test command: it
# downloads about 1.5 GB. Needs root (debootstrap, chroot, mount).
# Usage: tools/fresh-debian.sh [--keep] [WORKDIR]   (default WORKDIR: a new folder in /var/tmp)
#   --keep   leave the root in WORKDIR/root afterwards, for a look inside
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
keep=false
if [ "${1:-}" = --keep ]; then keep=true; shift; fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
"$top/tools/setup.sh" fresh
work=${1:-$(mktemp -d /var/tmp/autologon-fresh.XXXXXX)}
mkdir -p "$work"
root=$work/root
commit=$(git -C "$top" rev-parse HEAD)
[ -z "$(git -C "$top" status --porcelain)" ] ||
  echo "fresh-debian: the work tree has uncommitted changes; the root gets commit $commit without them" >&2

log() { printf '[fresh-debian] %s\n' "$*" >&2; }
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if $keep; then log "the root stays in $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT

mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\/*\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
log "debootstrap --variant=minbase bookworm from $mirror into $root"
start=$SECONDS
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log" >&2; log "debootstrap failed"; exit 1; }
log "root made in $((SECONDS - start)) s"

# This machine's apt settings and sources, and its extra CA certificates, as a newcomer's
# machine would have its own.
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
for sources in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  if [ -f "$sources" ]; then cp "$sources" "$root$sources"; fi
done
if [ -d /usr/local/share/ca-certificates ]; then
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
for file in /etc/hosts /root/.npmrc; do
  if [ -f "$file" ]; then cp "$file" "$root$file"; fi
done

# The root a mount point of its own, as / is on a machine: a private mount namespace made inside
# it (tools/arm64-chroot.sh) needs one.
mount --bind "$root" "$root"
mounted+=("$root")
for fs in proc sys dev dev/pts; do
  mkdir -p "$root/$fs"
  case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    *) mount --bind "/$fs" "$root/$fs" ;;
  esac
  mounted+=("$root/$fs")
done

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
# Node.js reads extra CA certificates from a file that this variable names, not from the store.
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  mkdir -p "$root$(dirname "$NODE_EXTRA_CA_CERTS")"
  cp "$NODE_EXTRA_CA_CERTS" "$root$NODE_EXTRA_CA_CERTS"
  environment+=("NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS")
fi
inside() { chroot "$root" /usr/bin/env -i "${environment[@]}" "$@"; }
inside update-ca-certificates >/dev/null

git clone -q --no-hardlinks "$top" "$root/work/autoLogon"
git -C "$root/work/autoLogon" checkout -q "$commit"
log "cloned $commit into /work/autoLogon"

results=()
for command in tools/demo.sh tools/test.sh; do
  log "running $command inside the root (its output in $work/$(basename "$command" .sh).log)"
  start=$SECONDS
  status=0
  inside /bin/bash -c "cd /work/autoLogon && $command" >"$work/$(basename "$command" .sh).log" 2>&1 || status=$?
  results+=("$command: exit status $status in $((SECONDS - start)) s")
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$work/$(basename "$command" .sh).log" >&2
    keep=true # the logs, and the root they came from
  fi
done
printf '%s\n' "fresh Debian bookworm root, commit $commit, $(nproc) cores:" "${results[@]/#/  }"
for line in "${results[@]}"; do [[ $line == *"exit status 0 "* ]] || exit 1; done
