#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Benchmarks: builds what they need, runs them, and prints one table of figures. See usage below.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  cat <<'USAGE'
Benchmarks: builds what they need, runs them, and prints one table of figures and of ratios
between figures of this same run, with the goals beside them. Not a test: it exits 0 whatever
the figures are, and a part whose tools are missing is left out with a note.

Usage: tools/bench.sh [--quick]
  --quick   fewer iterations and repetitions: a first look, noisier (the soak stays 100,000
            commands: its figure is the growth from 10,000 to 100,000)
Environment:
  AUTOLOGON_BENCH_BUILD  where the preset builds are (default build: build/native, build/windows)
  WINEPREFIX             a Wine prefix to use as it is (default: a temporary one, made and removed)
  BENCH_WINE_CPUS        CPUs for Wine and its server, and for the native cold load (default: the
                         last one; empty: any)
USAGE
}

quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  -h | --help) usage; exit 0 ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

# The Wine commands and the warm loads run in several processes, whose rounds are pooled: each
# process shifts its ratios a little (its own memory layout), and one process alone would carry
# its shift. Natively that shift is a few per cent of the load's ratio, and a process costs
# little: each warm round there is a process of its own.
if $quick; then
  repetitions=2 min_time=0.05 xdr_iterations=2000 wine_iterations=64 wine_rounds=20
  processes=2 load_rounds=20 load_loads=8 first_rounds=40 native_load_rounds=40 native_first_rounds=160
else
  repetitions=5 min_time=0.2 xdr_iterations=10000 wine_iterations=128 wine_rounds=180
  processes=12 load_rounds=120 load_loads=16 first_rounds=1000 native_load_rounds=480 native_first_rounds=2400
fi

builds=${AUTOLOGON_BENCH_BUILD:-build}
case $builds in /*) ;; *) builds=$root/$builds ;; esac
native=$builds/native
windows=$builds/windows
out=$(mktemp -d "${TMPDIR:-/tmp}/autologon-bench.XXXXXX")
own_prefix=""

cleanup() {
  if [ -n "$own_prefix" ]; then
    WINEPREFIX=$own_prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$(dirname "$own_prefix")"
  fi
  rm -rf "$out"
}
trap cleanup EXIT

log() { printf '[bench] %s\n' "$*" >&2; }
note() { printf '%s\n' "$*" >>"$out/notes"; log "$*"; }
have() { command -v "$1" >/dev/null 2>&1; }

# Configures a preset into its build folder and builds every benchmark it can make.
build_preset() {
  local preset=$1 dir=$2
  log "building the $preset benchmarks in $dir"
  cmake --preset "$preset" -B "$dir" >"$out/$preset-configure.log" 2>&1 &&
    cmake --build "$dir" --target autologon_benchmarks >"$out/$preset-build.log" 2>&1 || {
    tail -n 20 "$out/$preset-configure.log" "$out/$preset-build.log" 2>/dev/null >&2
    return 1
  }
}

# --- 1: the commands natively, through the host service -------------------------------------------
bench_native() {
  local program=$native/bench/autologon_bench
  if [ ! -x "$program" ]; then
    note "1: no autologon_bench: Google Benchmark is missing (package libbenchmark-dev)"
    return
  fi
  log "1: the commands natively ($repetitions repetitions, interleaved)"
  # Repetitions interleaved at random, so that the machine's slow spells spread over every case.
  "$program" --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/native.json" --benchmark_out_format=json >"$out/native.log" 2>&1 ||
    note "1: autologon_bench failed: $(tail -n 3 "$out/native.log")"
}

# --- 2: the XDR routines, counted by callgrind -----------------------------------------------------
# One callgrind run; appends "variant workload mode iterations Ir" to its own file.
callgrind_run() {
  local program=$1 variant=$2 workload=$3 mode=$4 iterations=$5 file
  file=$out/cg/$variant.$workload.$mode
  local toggles=(--toggle-collect=XdrBenchRun)
  if [ "$mode" != run ]; then
    toggles=(--toggle-collect='halvik::EnterCall*' --toggle-collect='halvik::StreamRefuses*')
  fi
  # Bound at start, so that the dynamic linker's lazy binding is not counted in the workload.
  if ! LD_BIND_NOW=1 valgrind --tool=callgrind "${toggles[@]}" --callgrind-out-file="$file.out" \
    "$program" "$workload" "$iterations" >"$file.log" 2>&1; then
    echo "failed" >"$file.tsv"
    return
  fi
  printf '%s %s %s %s %s\n' "$variant" "$workload" "$mode" "$iterations" \
    "$(sed -n 's/^summary: *//p' "$file.out" | head -n 1)" >"$file.tsv"
}

bench_xdr() {
  if ! have valgrind; then
    note "2: not measured: valgrind is missing (package valgrind)"
    return
  fi
  local dir=$native/bench/xdr
  local variants=(plugin-halvik:xdr_bench_plugin plugin-tirpc:xdr_bench_plugin_tirpc
    rpcgen-tirpc:xdr_bench_rpcgen)
  [ -x "$dir/xdr_bench_plugin_tirpc" ] ||
    note "2: no libtirpc programs: libtirpc is missing (package libtirpc-dev)"
  [ -x "$dir/xdr_bench_rpcgen" ] || [ ! -x "$dir/xdr_bench_plugin_tirpc" ] ||
    note "2: no rpcgen program: rpcgen (package rpcsvc-proto) or protocol/autologon.x is missing"
  log "2: the XDR routines under callgrind ($xdr_iterations iterations each)"
  mkdir -p "$out/cg"
  local jobs=${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)} pair variant program workload
  for pair in "${variants[@]}"; do
    variant=${pair%%:*} program=$dir/${pair#*:}
    [ -x "$program" ] || continue
    for workload in $("$program" --list); do
      local modes=("run:$xdr_iterations")
      if [ "$variant" = plugin-halvik ]; then
        modes+=("bookkeeping:$xdr_iterations" "bookkeeping0:0")
      fi
      local mode
      for mode in "${modes[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
        callgrind_run "$program" "$variant" "$workload" "${mode%%:*}" "${mode#*:}" &
      done
    done
  done
  wait
  cat "$out"/cg/*.tsv >"$out/xdr.tsv" 2>/dev/null
  if grep -q '^failed' "$out/xdr.tsv"; then
    note "2: some callgrind runs failed (their workload gave no figure)"
  fi
}

# The CPU that Wine and its server, and the native cold load, are pinned to. Each registry call
# under Wine is a round trip between the program and the server: on one CPU a switch from one to
# the other, where on two it wakes the other CPU, at a cost that depends on whether that CPU was
# idle (under a hypervisor, tens of microseconds), that is on the rest of the machine.
pin=()
bench_cpus=${BENCH_WINE_CPUS-$(($(nproc) - 1))}
if [ -n "$bench_cpus" ] && [ "$(nproc)" -ge 4 ] && have taskset && taskset -c "$bench_cpus" true 2>/dev/null; then
  pin=(taskset -c "$bench_cpus")
fi

# --- 3: the real DLL under Wine ------------------------------------------------------------------
# Sets wine_prefix: $WINEPREFIX as it is, else one made once for the run (with the command given
# before it, such as a CPU pin) and removed at the end.
wine_prefix=""
make_wine_prefix() {
  [ -n "$wine_prefix" ] && return
  if [ -n "${WINEPREFIX:-}" ]; then
    wine_prefix=$WINEPREFIX
    return
  fi
  own_prefix=$(mktemp -d "${TMPDIR:-/tmp}/autologon-bench-wine.XXXXXX")/prefix
  log "making a Wine prefix in $own_prefix"
  "$@" tools/wine-prefix.sh "$own_prefix" --keep-server >"$out/wine-prefix.log" 2>&1 || return 1
  wine_prefix=$own_prefix
}

bench_wine() {
  local program=$windows/bin/autologon_wine_bench.exe plugin=$windows/bin/autoLogon.dll prefix
  [ -f "$program" ] || { note "3: no autologon_wine_bench.exe (see the windows build above)"; return; }
  make_wine_prefix "${pin[@]}" || { note "3: tools/wine-prefix.sh failed: $(tail -n 3 "$out/wine-prefix.log")"; return; }
  prefix=$wine_prefix
  local per=$((wine_rounds / processes)) process
  log "3: the DLL under Wine ($wine_rounds rounds of $wine_iterations calls per case, in $processes processes)"
  : >"$out/wine.txt"
  for ((process = 0; process < processes; ++process)); do
    # Wine sees the machine's root as drive Z:.
    WINEPREFIX=$prefix "${pin[@]}" tools/wine-run.sh "$program" "Z:$plugin" "$wine_iterations" "$per" \
      $((process * per)) >>"$out/wine.txt" 2>>"$out/wine.log" </dev/null || {
      note "3: autologon_wine_bench.exe failed: $(tail -n 3 "$out/wine.log")"
      return
    }
  done
}

# --- 4: the DLL's size and imports -----------------------------------------------------------------
bench_dll() {
  local plugin=$windows/bin/autoLogon.dll
  [ -f "$plugin" ] || { note "4: no autoLogon.dll"; return; }
  {
    echo "size $(stat -c %s "$plugin")"
    llvm-objdump-19 -p "$plugin" | sed -n 's/^[[:space:]]*DLL Name: /import /p'
  } >"$out/dll.txt"
}

# --- 5: the soak, natively and the DLL under Wine ----------------------------------------------------
# bench_soak PLATFORM COMMAND...: 100,000 commands whatever the mode. A soak whose commands fail
# still leaves its samples, and the table shows the failures.
bench_soak() {
  local platform=$1
  shift
  log "5: the soak, $platform (100,000 commands)"
  "$@" >"$out/soak-$platform.txt" 2>"$out/soak-$platform.log" </dev/null ||
    note "5: the $platform soak failed: $(tail -n 3 "$out/soak-$platform.log" "$out/soak-$platform.txt" 2>/dev/null | grep -v -e '^==>' -e '^$' | tail -n 3)"
}

bench_soak_native() {
  local program=$native/bench/autologon_soak
  [ -x "$program" ] || { note "5: no autologon_soak (see the native build above)"; return; }
  bench_soak native "$program" "$native/services/plugins/autoLogon/autoLogon.so"
}

bench_soak_wine() {
  local program=$windows/bin/autologon_soak.exe
  [ -f "$program" ] || { note "5: no autologon_soak.exe (see the windows build above)"; return; }
  make_wine_prefix || { note "5: tools/wine-prefix.sh failed: $(tail -n 3 "$out/wine-prefix.log")"; return; }
  WINEPREFIX=$wine_prefix bench_soak wine tools/wine-run.sh "$program" "Z:$windows/bin/autoLogon.dll"
}

# --- 6: the plug-in loaded cold, beside an empty plug-in -------------------------------------------
# first_load FILE LOG ROUND LABEL BINARY PROGRAM...: one fresh process's load, appended to FILE.
first_load() {
  local file=$1 log=$2 round=$3 label=$4 binary=$5
  shift 5
  "$@" first "$round" "$label" "$binary" >>"$file" 2>>"$log" </dev/null
}

# bench_load PLATFORM ROUNDS PROCESSES FIRSTS PLUGIN EMPTY PROGRAM...: ROUNDS warm rounds of
# $load_loads loads of each in PROCESSES processes, then FIRSTS rounds of one fresh process per
# binary, the one that goes first taking turns.
bench_load() {
  local platform=$1 rounds=$2 processes=$3 firsts=$4 plugin=$5 empty=$6 file=$out/load-$1.txt log=$out/load-$1.log
  shift 6
  local per=$((rounds / processes)) process round entry order
  log "6: cold load, $platform: $rounds rounds of $load_loads loads each in $processes processes," \
    "$firsts rounds of fresh processes"
  : >"$file"
  for ((process = 0; process < processes; ++process)); do
    "$@" warm $((process * per)) "$per" "$load_loads" "$plugin" "$empty" >>"$file" 2>>"$log" </dev/null || {
      note "6: the $platform warm loads failed: $(tail -n 3 "$log")"
      return
    }
  done
  for ((round = 0; round < firsts; ++round)); do
    order=("plugin:$plugin" "empty:$empty")
    [ $((round % 2)) -eq 0 ] || order=("empty:$empty" "plugin:$plugin")
    for entry in "${order[@]}"; do
      first_load "$file" "$log" "$round" "${entry%%:*}" "${entry#*:}" "$@" && continue
      # A fresh Wine process has ended with status 1 before printing anything, once in a few
      # thousand; a second try tells that from a binary that fails to load.
      note "6: a $platform first load failed and ran again: $(tail -n 3 "$log")"
      first_load "$file" "$log" "$round" "${entry%%:*}" "${entry#*:}" "$@" || {
        note "6: a $platform first load failed twice: $(tail -n 3 "$log")"
        return
      }
    done
  done
}

bench_load_native() {
  local program=$native/bench/autologon_load_bench
  [ -x "$program" ] || { note "6: no autologon_load_bench (see the native build above)"; return; }
  bench_load native "$native_load_rounds" "$native_load_rounds" "$native_first_rounds" \
    "$native/services/plugins/autoLogon/autoLogon.so" "$native/bench/emptyPlugin.so" "${pin[@]}" "$program"
}

bench_load_wine() {
  local program=$windows/bin/autologon_load_bench.exe
  [ -f "$program" ] || { note "6: no autologon_load_bench.exe (see the windows build above)"; return; }
  make_wine_prefix "${pin[@]}" || { note "6: tools/wine-prefix.sh failed: $(tail -n 3 "$out/wine-prefix.log")"; return; }
  bench_load wine "$load_rounds" "$processes" "$first_rounds" "Z:$windows/bin/autoLogon.dll" \
    "Z:$windows/bin/emptyPlugin.dll" env WINEPREFIX="$wine_prefix" "${pin[@]}" tools/wine-run.sh "$program"
}

start=$SECONDS
# Other work on the machine moves the figures, most of all the first loads: the load is shown
# as it was at the start and at the end.
start_load=$(cut -d' ' -f1 /proc/loadavg)
tools/setup.sh all >&2 || note "tools/setup.sh failed; going on with what is installed"

if build_preset native "$native"; then
  bench_native
  bench_xdr
  bench_load_native
  bench_soak_native
else
  note "1, 2, 5, 6: the native build failed (cmake --preset native)"
fi

if have clang++-19 && [ -x /usr/lib/wine/wine64 ]; then
  if build_preset windows "$windows"; then
    bench_wine
    bench_load_wine
    bench_dll
    bench_soak_wine
  else
    note "3, 4, 5, 6: the windows build failed (cmake --preset windows)"
  fi
else
  note "3, 4, 5, 6: no mingw-w64 or wine64 (tools/setup.sh windows)"
fi

echo "autoLogon benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -n), $(nproc) CPUs, load $start_load at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "every ratio divides two figures of this run; $((SECONDS - start)) s"
echo
python3 bench/report.py "$out" || echo "bench/report.py failed on the results in $out"
exit 0
