#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# No test reaches a component through its src/: every #include of a test, benchmark or fuzz
# source names a header of a public or control target, or one of the tests' own.
#
# Usage: CheckTestIncludes.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"

mapfile -t sources < <(find tests bench hostapi host platform services -type f \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
  \( -path 'tests/*' -o -path 'bench/*' -o -path '*/tests/*' \) | sort)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no test sources under $1" >&2
  exit 1
fi

if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?src/' "${sources[@]}"; then
  echo "the includes above go through a src/ folder: link the component's public or control target instead" >&2
  exit 1
fi
echo "layering: none of ${#sources[@]} test sources includes through a src/ folder"
