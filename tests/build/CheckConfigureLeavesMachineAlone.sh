#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Configuring the Windows build on a machine without the GLib cache must neither install nor
# change anything: no apt-get, no apt-cache, no sudo. It stops and names the set-up command.
# Usage: CheckConfigureLeavesMachineAlone.sh SOURCE_DIR PRESET
set -euo pipefail
source_dir=$1 preset=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/configure-alone.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Stand-ins that only record that they were called, ahead of the real ones on PATH.
mkdir -p "$work/shims" "$work/cache"
for tool in apt-get apt-cache apt sudo dpkg-source; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$work/called" >"$work/shims/$tool"
  chmod +x "$work/shims/$tool"
done

status=0
(cd "$source_dir" && env PATH="$work/shims:$PATH" XDG_CACHE_HOME="$work/cache" HOME="$work" \
   cmake --preset "$preset" -B "$work/build") >"$work/out" 2>&1 || status=$?

fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }
[ ! -e "$work/called" ] || fail "configure called: $(cat "$work/called")"
[ "$status" -ne 0 ] || fail "configure succeeded without GLib for Windows"
grep -q 'tools/setup.sh windows' "$work/out" || fail "configure did not name tools/setup.sh windows"
echo "configure stopped with the set-up command and called no package tool"
