#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Every test: installs what is missing, then builds and runs the native suite, the same suite
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, the concurrency tests
# under ThreadSanitizer, the real DLL under Wine on each C run-time and the ARM64 DLL under arm64
# Wine, the release's provenance, reproducibility and signing, the style and lint checks, and a minute of fuzzing per
# target.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
# Each section's heading says when it starts, so that a slow machine's log shows what took long.
section() { echo "== $* [$((SECONDS - start)) s]"; }

section setup
tools/setup.sh all

for preset in native asan tsan windows windows-ucrt windows-arm64; do
  section "$preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done

section "reproducible"
tests/build/CheckReproducible.sh

section "release signing"
tests/signing/check-release-signing.sh

section "lint"
tools/lint.sh build/native

section "fuzz"
tools/fuzz.sh 60
ctest --preset fuzz

echo "test: all green in $((SECONDS - start)) s"
