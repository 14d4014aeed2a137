#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Style and lint: the licence of every file (reuse), the Markdown's width, clang-format on every C
# and C++ file, clang-tidy on the production code.
# Needs a configured native build (compile_commands.json): tools/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

# Every file says its licence and copyright holder, by a header or by .reuse/dep5.
reuse lint --quiet || { reuse lint | tail -n 40 >&2; exit 1; }
echo "lint: reuse clean"

# Markdown within 100 columns, in characters; grep names the file and line of each longer one.
status=0; LC_ALL=C.UTF-8 grep -nE '^.{101}' docs/*.md README.md CONTRIBUTING.md >&2 || status=$?
[ "$status" = 1 ] || { echo "lint: Markdown over 100 characters a line (above)" >&2; exit 1; }
echo "lint: Markdown within 100 columns"

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "lint: clang-format clean on ${#sources[@]} files"

mapfile -t production < <(git ls-files 'hostapi/*.cpp' 'host/*.cpp' 'platform/*.cpp' 'services/*.cpp' \
  | grep -v -e '/tests/' -e 'DllMain.cpp')
# Only files the native build compiles have an entry in the compilation database.
checked=()
for file in "${production[@]}"; do
  grep -q "\"file\": \"[^\"]*/${file}\"" "$build/compile_commands.json" && checked+=("$file")
done
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2> >(grep -v -e '^[0-9]* warnings generated' -e '^Suppressed' -e 'Use -header-filter' -e 'to display errors from all' >&2)
echo "lint: clang-tidy clean on ${#checked[@]} files"
