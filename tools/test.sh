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

tools/setup.sh all

for preset in native asan tsan windows windows-ucrt windows-arm64; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done

echo "== reproducible"
tests/build/CheckReproducible.sh

echo "== release signing"
tests/signing/check-release-signing.sh

echo "== lint"
tools/lint.sh build/native

echo "== fuzz"
tools/fuzz.sh 60
ctest --preset fuzz

echo "test: all green in $((SECONDS - start)) s"
