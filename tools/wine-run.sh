#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Runs a Windows program under Debian's wine64, whose loader is off PATH, with Wine's own
# debug output off. The prefix is $WINEPREFIX, else the project's (see tools/wine-prefix.sh).
# A program that ends with a non-zero status is named with it on standard error, as Wine's own
# reasons for not starting one may be silenced by WINEDEBUG; --expect-status N leaves out the line
# for the status the caller expects (the exit status stays the program's).
# Usage: tools/wine-run.sh [--expect-status N] PROGRAM [ARGUMENT...]
set -euo pipefail
expected=0
if [ "${1:-}" = --expect-status ]; then
  expected=$2
  shift 2
fi
tools=$(dirname "$0")
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/autologon/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$tools/wine-prefix.sh" "$WINEPREFIX" >&2
elif ! "$tools/wine-prefix.sh" --check "$WINEPREFIX"; then
  echo "wine-run: not running ${1:-}; make the prefix again with tools/wine-prefix.sh $WINEPREFIX" >&2
  exit 1
fi
status=0
/usr/lib/wine/wine64 "$@" || status=$?
why=
# STATUS_DLL_NOT_FOUND's low byte: Wine could not load the program or a DLL it imports.
[ "$status" -ne 53 ] || why=" (Wine could not load it or a DLL it imports; WINEDEBUG=err+module names which)"
[ "$status" -eq 0 ] || [ "$status" -eq "$expected" ] || echo "wine-run: ${1:-} exited with status $status$why" >&2
exit "$status"
