#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64, whose loader is off PATH, with Wine's own
# debug output off. The prefix is $WINEPREFIX, else the project's (see tools/wine-prefix.sh).
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/autologon/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
[ -f "$WINEPREFIX/system.reg" ] || "$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" >&2
exec /usr/lib/wine/wine64 "$@"
