#!/usr/bin/env bash
# Creates a fresh Wine prefix: tools/wine-prefix.sh DIR [--keep-server]. No display is needed.
# With --keep-server the prefix's Wine server stays up until `wineserver -k`: a program's
# caller then sees its output end when the program does, not when an idle server exits.
set -euo pipefail
prefix=$1
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix WINEDEBUG=-all
# wineboot returns before the prefix is ready; the server's exit says it is. Without 32-bit
# Wine it complains about syswow64, which does not matter here.
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
/usr/lib/wine/wineserver64 -w
[ -f "$prefix/system.reg" ] || { echo "wine-prefix: no registry in $prefix" >&2; exit 1; }
if [ "${2:-}" = --keep-server ]; then
  /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1
  # The first program on a new server starts Wine's services, which stay as long as the server
  # and keep whatever output they inherit open: let them inherit nothing.
  /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
