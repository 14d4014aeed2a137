#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz preset and runs every libFuzzer target for a while, each on a copy of its seed
# corpus (the committed corpus never grows) plus its regression cases.
#
#   tools/fuzz.sh [SECONDS_PER_TARGET] [JOBS]     defaults: 60 seconds, 1 job
#   tools/fuzz.sh 3600                            the long run: an hour per target
#   tools/fuzz.sh 3600 "$(nproc)"                 the same with parallel jobs per target
#
# Prints the executions per target and exits non-zero on any crash, leak, timeout or
# out-of-memory. Each input that failed is copied into tests/fuzz/regressions/<target>/, which
# the fuzz build's CTest tests (ctest --preset fuzz) run on from then on; the run's logs stay in
# the temporary folder printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${2:-1}
targets=(fuzz_set_command fuzz_messages fuzz_xdr_decoder)
# libFuzzer reads -max_total_time=0 as no limit at all.
if ! [[ $seconds =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS_PER_TARGET] [JOBS]   (both positive integers)" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/autologon-fuzz.XXXXXX")
failed=()
summary=()
for target in "${targets[@]}"; do
  binary=$PWD/build/fuzz/tests/fuzz/$target
  run=$work/$target
  mkdir -p "$run/corpus" "$run/artifacts"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  inputs=("$run/corpus")
  regressions=$PWD/tests/fuzz/regressions/$target
  [ -d "$regressions" ] && inputs+=("$regressions")

  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$run/artifacts/")
  [ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")

  echo "== $target: ${seconds} s, $jobs job(s)"
  status=0
  (cd "$run" && "$binary" "${options[@]}" "${inputs[@]}") >"$run/fuzz.log" 2>&1 || status=$?

  # With several jobs each one logs to fuzz-N.log in the run folder.
  executions=$(cat "$run"/fuzz*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
               awk '{ total += $1 } END { print total + 0 }')
  found=()
  for artifact in "$run"/artifacts/crash-* "$run"/artifacts/leak-* "$run"/artifacts/timeout-* \
                  "$run"/artifacts/oom-*; do
    [ -e "$artifact" ] || continue
    mkdir -p "$regressions"
    cp "$artifact" "$regressions/"
    found+=("tests/fuzz/regressions/$target/$(basename "$artifact")")
  done

  if [ "$status" -ne 0 ] || [ ${#found[@]} -ne 0 ]; then
    failed+=("$target")
    summary+=("$target: $executions executions, FAILED (exit status $status)")
    echo "$target failed with exit status $status; the report:"
    grep -h -m 40 -A 30 -E 'invariant violated|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
      "$run"/fuzz*.log | head -60 || true
    for reproducer in "${found[@]}"; do
      echo "reproducer: $reproducer   (run: build/fuzz/tests/fuzz/$target $reproducer)"
    done
  else
    summary+=("$target: $executions executions, no findings")
  fi
done

echo "== fuzz summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}; logs in $work" >&2
  exit 1
fi
rm -rf "$work"
