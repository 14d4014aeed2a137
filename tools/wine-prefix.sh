#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Creates a fresh Wine prefix: tools/wine-prefix.sh DIR [--keep-server]. No display is needed.
# With --keep-server the prefix's Wine server stays up until `wineserver -k`: a program's
# caller then sees its output end when the program does, not when an idle server exits.
# tools/wine-prefix.sh --check DIR names what DIR lacks of a complete prefix, and fails if anything.
set -euo pipefail
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64

# What the tests start, where a complete prefix holds it (Wine 8 keeps regedit.exe in windows/
# only). wineboot and services start with each new server and start the rest; a program named
# without a path is found by start.exe; a DLL whose file is missing fails its importer (status 53),
# though Wine has it built in. The DLLs are those that WINEDEBUG=+loaddll shows the project's
# programs (both C run-times), reg, regedit and cmd load.
complete=(
  system.reg user.reg
  drive_c/windows/regedit.exe
  drive_c/windows/system32/{start,cmd,reg}.exe
  drive_c/windows/system32/{wineboot,services,rpcss,svchost,plugplay,winedevice,explorer}.exe
  drive_c/windows/system32/{ntdll,kernelbase,kernel32,advapi32,sechost,msvcrt,ucrtbase,version}.dll
  drive_c/windows/system32/{user32,win32u,gdi32,imm32,shell32,shlwapi,shcore,ole32,combase}.dll
  drive_c/windows/system32/{rpcrt4,ws2_32,bcrypt,crypt32,rsaenh,dbghelp,zlib1}.dll
)
# The entries of the list that DIR lacks, on one line.
lacking() {
  local entry missing=()
  for entry in "${complete[@]}"; do
    [ -f "$1/$entry" ] || missing+=("$entry")
  done
  echo "${missing[*]}"
}

if [ "${1:-}" = --check ]; then
  absent=$(lacking "${2:?usage: wine-prefix.sh --check DIR}")
  [ -z "$absent" ] || { echo "wine-prefix: $2 is incomplete: no $absent" >&2; exit 1; }
  exit 0
fi
# Wine takes only an absolute prefix.
prefix=$(realpath -m -- "${1:?usage: wine-prefix.sh DIR [--keep-server]}")
keep_server=${2:-}
export WINEPREFIX=$prefix WINEDEBUG=-all
log=$(mktemp "${TMPDIR:-/tmp}/wine-prefix.XXXXXX")
trap 'rm -f "$log"' EXIT

# One fresh try. A failed one says what went wrong, with what Wine printed, and fails.
make_prefix() {
  local problem=() status=0 missing
  # A server left running for an old prefix here would outlive its deletion, and a new folder
  # that reuses its inode would reach that server.
  if [ -d "$prefix" ]; then
    "$server" -k 2>/dev/null || true
    "$server" -w
  fi
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  # wineboot returns before the prefix is ready; the server's exit says it is. Without 32-bit
  # Wine it complains about syswow64, which does not matter here.
  "$wine" wineboot -i >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || problem+=("wineboot -i exited with status $status")
  "$server" -w 2>>"$log" || problem+=("wineserver -w exited with status $?")
  missing=$(lacking "$prefix")
  [ -z "$missing" ] || problem+=("no $missing")
  if [ ${#problem[@]} -eq 0 ] && [ "$keep_server" = --keep-server ]; then
    "$server" -p </dev/null >/dev/null 2>>"$log" || problem+=("wineserver -p exited with status $?")
    # The first program on a new server starts Wine's services, which stay as long as the server
    # and keep whatever output they inherit open: a file, which nobody waits on.
    "$wine" cmd /c exit </dev/null >>"$log" 2>&1 || problem+=("cmd /c exit exited with status $?")
  fi
  [ ${#problem[@]} -ne 0 ] || return 0
  "$server" -k 2>/dev/null || true
  failure=$(printf '; %s' "${problem[@]}")
  failure=${failure#; }
  printf 'wine-prefix: %s (try %s of 2): %s\n-- what Wine printed:\n' "$prefix" "$1" "$failure" >&2
  sed 's/^/  /' "$log" >&2
  return 1
}

make_prefix 1 && exit 0
echo "wine-prefix: $prefix: making it once more, from scratch" >&2
make_prefix 2 && { echo "wine-prefix: $prefix: complete on the second try" >&2; exit 0; }
# Last, for callers that show only the end of what was printed.
echo "wine-prefix: $prefix is not a complete prefix after two tries: $failure" >&2
exit 1
