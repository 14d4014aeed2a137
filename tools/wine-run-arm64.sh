#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Runs an ARM64 Windows program under Debian's arm64 wine64, chrooted in the ARM64 root that
# tools/arm64-wine-root.sh made, with Wine's own debug output off; as root.
#   tools/wine-run-arm64.sh PROGRAM [ARG]...
#   tools/wine-run-arm64.sh --start   a fresh $WINEPREFIX whose Wine server stays up, services started
#   tools/wine-run-arm64.sh --stop    ends $WINEPREFIX's Wine server
# The prefix is $WINEPREFIX, else the project's in the cache; a missing one is a copy of the
# root's booted /wineprefix. The project's folder, the current one and the prefix are seen inside
# at their own paths. A program that ends with a non-zero status is named with it on standard
# error, as Wine's own reasons for not starting one may be silenced by WINEDEBUG.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
root=$("$tools/arm64-wine-root.sh" --print)
WINEPREFIX=$(realpath -m -- "${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/autologon/wineprefix-arm64}")
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
server=/usr/lib/wine/wineserver64

# Each folder once, none inside another: a bind over a bound folder's parent would hide it.
dirs=()
for dir in "$(dirname "$tools")" "$PWD" "$WINEPREFIX"; do
  [ "$dir" != / ] || continue
  kept=()
  for d in "${dirs[@]}"; do
    [[ $dir == "$d" || $dir == "$d"/* ]] && continue 2
    [[ $d == "$dir"/* ]] || kept+=("$d")
  done
  dirs=("${kept[@]}" "$dir")
done
binds=()
for dir in "${dirs[@]}"; do binds+=(--bind "$dir"); done
# chroot starts in /: env keeps the caller's folder, where relative paths and Wine's current
# directory (Z:) start.
in_root() { "$tools/arm64-chroot.sh" "$root" "${binds[@]}" -- /usr/bin/env --chdir="$PWD" "$@"; }

fresh_prefix() {
  # A server left running for an old prefix here would outlive its deletion, and a new folder
  # that reuses its inode would reach that server.
  if [ -d "$WINEPREFIX" ]; then
    in_root "$server" -k 2>/dev/null || true
    in_root "$server" -w
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  cp -a "$root/wineprefix" "$WINEPREFIX"
}

case "${1:-}" in
  '') echo "usage: $0 PROGRAM [ARG]... | --start | --stop" >&2; exit 2 ;;
  --start)
    fresh_prefix
    # The server, and the services that the first program on it starts, stay as long as it does
    # and keep whatever output they inherit open: a file, which nobody waits on.
    log=$(mktemp "${TMPDIR:-/tmp}/wine-run-arm64.XXXXXX")
    trap 'rm -f "$log"' EXIT
    status=0
    in_root "$server" -p </dev/null >"$log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || in_root /usr/lib/wine/wine64 cmd /c exit 0 </dev/null >>"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && exit 0
    echo "wine-run-arm64: starting $WINEPREFIX's server failed with status $status; Wine printed:" >&2
    sed 's/^/  /' "$log" >&2
    exit 1 ;;
  --stop) exec "$tools/arm64-chroot.sh" "$root" "${binds[@]}" -- "$server" -k ;;
esac

[ -f "$WINEPREFIX/system.reg" ] || fresh_prefix
status=0
in_root /usr/lib/wine/wine64 "$@" || status=$?
why=
# STATUS_DLL_NOT_FOUND's low byte: Wine could not load the program or a DLL it imports.
[ "$status" -ne 53 ] || why=" (Wine could not load it or a DLL it imports; WINEDEBUG=err+module names which)"
[ "$status" -eq 0 ] || echo "wine-run-arm64: $1 exited with status $status$why" >&2
exit "$status"
