#!/usr/bin/env bash
# Creates a fresh Wine prefix: tools/wine-prefix.sh DIR. No display is needed.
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
