#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the native suite, style and lint.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

tools/setup.sh all

cmake --preset native
cmake --build --preset native
ctest --preset native -j "$(nproc)"
tools/lint.sh build/native

echo "test: all green in $((SECONDS - start)) s"
