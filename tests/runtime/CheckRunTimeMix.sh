#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# The msvcrt plug-in under a host library built for the Universal CRT: the mix that corrupts a
# Windows host's heap. Each guard must catch it: the PE check refuses the pair, describe warns,
# and under Wine the query's frees land in a heap that is not theirs. describe is run as the
# release's README tells an integrator: the plug-in and the host's halvik.dll in one folder,
# mismatched (exit 3) and matched (exit 0), and with the host library named by --halvik.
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

# The documented check of a pair: a folder holding the plug-in and the host's halvik.dll, and
# hostcli from wherever it is (here the build's, beside the msvcrt halvik.dll it loads itself).
pair() { # NAME HALVIK_DIR: the folder $mix/NAME with the plug-in and that halvik.dll
  mkdir -p "$mix/$1"
  cp "$bin/autoLogon.dll" "$2/halvik.dll" "$mix/$1/"
}
describe() { # EXPECTED_STATUS WHAT hostcli-argument...
  local expected=$1 what=$2 got=0
  shift 2
  "$wine_run" "$bin/hostcli.exe" "$@" describe >"$mix/describe-pair.txt" 2>&1 || got=$?
  [ "$got" -eq "$expected" ] || { cat "$mix/describe-pair.txt"; fail "describe of $what exited $got, not $expected"; }
  echo "describe of $what: exit $got, $(grep '^C run-time:' "$mix/describe-pair.txt")"
}
pair mismatched "$mix"
pair matched "$bin"
describe 3 "the msvcrt plug-in beside a ucrt halvik.dll" "Z:$mix/mismatched/autoLogon.dll"
describe 0 "the msvcrt plug-in beside an msvcrt halvik.dll" "Z:$mix/matched/autoLogon.dll"
describe 3 "the msvcrt plug-in with --halvik naming a ucrt halvik.dll" --halvik "Z:$mix/halvik.dll" \
  "Z:$bin/autoLogon.dll"

host query
grep -q "heap:.*mismatching heap" "$mix/query.txt" ||
  { cat "$mix/query.txt"; fail "Wine reported no heap mismatch during the query (exit status $status)"; }
echo "Wine reported $(grep -c 'mismatching heap' "$mix/query.txt") frees into the wrong heap during one query"
