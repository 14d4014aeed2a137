#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Builds arm64_probe.exe with clang and lld alone and runs it through tools/wine-run-arm64.sh:
# once cold, in a prefix with no Wine server, then warm, between --start and --stop as the tests'
# fixtures do. Each run must see ARM64 (12) as the native architecture, read its registry value
# back, pass both output streams and its exit status through; `reg query` must then find the last
# value. Prints each run's time, which nothing asserts. As root, with the ARM64 root made.
# Usage: tests/arm64-wine/check-arm64-wine.sh [WORK_DIR]   (default: build/arm64-wine-check)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$(dirname "$here")")
runner=$project/tools/wine-run-arm64.sh
work=$(realpath -m -- "${1:-$project/build/arm64-wine-check}")
"$project/tools/arm64-wine-root.sh" --print >/dev/null

stop_servers() {
  local prefix
  for prefix in "$work/cold-prefix" "$work/prefix"; do
    [ ! -d "$prefix" ] || WINEPREFIX=$prefix "$runner" --stop 2>/dev/null || true
  done
}
stop_servers
trap stop_servers EXIT
rm -rf "$work"
mkdir -p "$work"

for lib in kernel32 advapi32; do
  llvm-dlltool-19 -m arm64 -d "$here/$lib.def" -l "$work/lib$lib.a"
done
probe=$work/arm64_probe.exe
clang-19 --target=aarch64-w64-mingw32 -O2 -Wall -Wextra -Werror -ffreestanding -nostdlib -fuse-ld=lld \
  -Wl,--entry=Arm64ProbeStart -Wl,--subsystem,console -o "$probe" "$here/Arm64Probe.c" \
  -L"$work" -lkernel32 -ladvapi32

passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok: $what"
  else
    failed=$((failed + 1)); echo "FAIL: $what"
  fi
}
check "arm64_probe.exe is an ARM64 image" \
  grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64 ' <(llvm-readobj-19 --file-headers "$probe")

# run NAME ARG...: the runner's standard output through a pipe, as CTest reads it, so the time
# includes waiting for every process that holds the pipe to let go of it.
run() {
  local name=$1 start
  shift
  start=$(date +%s%N)
  set +e
  "$runner" "$@" 2>"$work/$name.err" | cat >"$work/$name.out"
  status=${PIPESTATUS[0]}
  set -e
  seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
  echo "$name: status $status in $seconds s"
}
# probe NAME STATUS: a run of the probe, and what it must have printed.
probe() {
  run "$1" "$probe" "$2"
  check "$1 exits with $2" test "$status" -eq "$2"
  check "$1 sees ARM64 natively" grep -qx 'native architecture 12' "$work/$1.out"
  check "$1 reads its value back" grep -qx "registry read back $2" "$work/$1.out"
  check "$1's standard error comes through" grep -qx 'arm64_probe: standard error' "$work/$1.err"
}

export WINEPREFIX=$work/cold-prefix
probe cold 37
WINEPREFIX=$work/cold-prefix "$runner" --stop

export WINEPREFIX=$work/prefix
start=$(date +%s%N)
check "--start makes a prefix with its server up" "$runner" --start
echo "start: $(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s"
probe warm1 38
probe warm2 39
probe warm3 0
probe warm4 201
run usage "$probe"
check "without an argument the probe exits with 2" test "$status" -eq 2
check "and says how it is used" grep -q '^usage: arm64_probe.exe STATUS' "$work/usage.err"
run reg reg query 'HKCU\Software\autoLogon\Arm64Probe' /v Status
check "reg query finds the last value, 201" grep -Eq '^ +Status +REG_DWORD +0xc9$' <(tr -d '\r' <"$work/reg.out")
check "--stop ends the server" "$runner" --stop

echo "arm64-wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
