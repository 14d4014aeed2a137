#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# The msvcrt plug-in under a host library built for the Universal CRT: the mix that corrupts a
# Windows host's heap. Each guard must catch it: the PE check refuses the pair, describe warns,
# and under Wine the query's frees land in a heap that is not theirs.
# Usage: CheckRunTimeMix.sh BIN MIX WINE_RUN PE_CHECK...
#   BIN: the msvcrt build's bin/; MIX: a folder holding the ucrt halvik.dll; WINE_RUN: the Wine
#   launcher; PE_CHECK: the command that checks a plug-in against a host library, which must fail.
set -euo pipefail
bin=$1 mix=$2 wine_run=$3
shift 3

fail() { echo "FAIL: $*"; exit 1; }
for f in "$bin"/*.dll "$bin"/hostcli.exe; do
  [ "$(basename "$f")" = halvik.dll ] || cp "$f" "$mix/"
done

if "$@" --halvik "$mix/halvik.dll" "$mix/autoLogon.dll" >"$mix/pe-check.txt" 2>&1; then
  cat "$mix/pe-check.txt"
  fail "the PE check passed an msvcrt plug-in under a ucrt halvik.dll"
fi
grep -E "free.*msvcrt|msvcrt.*free" "$mix/pe-check.txt" >/dev/null || { cat "$mix/pe-check.txt"; fail "the PE check did not say which run-times differ"; }
echo "PE check refused the pair:"
grep -iE "run-time|crt" "$mix/pe-check.txt" | sed 's/^/  /'

[ -n "${WINEDEBUG:-}" ] || fail "WINEDEBUG must name the heap channel"
# The host under Wine with COMMAND, its output in $mix/COMMAND.txt and its exit status in $status:
# the mix may fail the command, so only what it printed tells.
host() {
  status=0
  "$wine_run" "$mix/hostcli.exe" "Z:$mix/autoLogon.dll" "$1" >"$mix/$1.txt" 2>&1 || status=$?
}
host describe
grep -q "^warning: the plug-in's C run-time (msvcrt) is not the host library's (ucrt)" "$mix/describe.txt" ||
  { cat "$mix/describe.txt"; fail "describe (exit status $status) did not warn"; }
echo "describe warned: $(grep '^warning:' "$mix/describe.txt")"
[ "$status" -eq 3 ] || { cat "$mix/describe.txt"; fail "describe exited $status on the mismatch, not 3"; }
echo "describe exited 3"

host query
grep -q "heap:.*mismatching heap" "$mix/query.txt" ||
  { cat "$mix/query.txt"; fail "Wine reported no heap mismatch during the query (exit status $status)"; }
echo "Wine reported $(grep -c 'mismatching heap' "$mix/query.txt") frees into the wrong heap during one query"
