#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# The release names what it was built from and is the same bytes from every builder:
# - tools/release.sh refuses a tree with uncommitted or untracked changes before it installs or
#   builds anything (a scratch clone whose tools/setup.sh only says it was reached);
# - two clones of the working tree at two paths, the second with GLib, the ARM64 toolchain and
#   ARM64 GLib under another cache folder (copies of the first's), another umask, time zone and
#   locale, release the same zip, DLLs and PDBs, which name none of those folders;
# - the first clone releases three times over the same build folders, SOURCE_DATE_EPOCH A, B, A:
#   zips 1 and 3 are the same, the DLLs and PDBs the same in all. The second clone builds afresh
#   under B, so its DLLs and PDBs show that the compiler and the linker ignore SOURCE_DATE_EPOCH;
# - the three DLLs and PDBs differ in their symbol-store keys (tests/pe/keys.py);
# - the DLLs are those the Wine suites tested (build/windows, build/windows-ucrt,
#   build/windows-arm64), when those exist, link the release's toolchain, and the tree is clean
#   (a dirty tree's release says -dirty in its version resource);
# - the zip's text entries name no repository path outside the zip (zip_paths.py), its SBOM is
#   valid CycloneDX (tools/sbom-validate), and its SBOM, notices and README agree with its DLLs
#   (zip_contents.py).
# A dirty working tree is copied as it is and released with --allow-dirty, saying so.
# Usage: tests/build/CheckReproducible.sh
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd -P)
work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/reproducible.XXXXXX")" && pwd -P)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
status=0
say() { echo "reproducible: $*"; }
fail() { say "FAIL $*"; status=1; }

# --- Provenance: what release.sh refuses, and what it lets through to tools/setup.sh.
gate=$work/gate
git clone -q "$root" "$gate"
cp "$root/tools/release.sh" "$gate/tools/release.sh"
printf '#!/bin/sh\necho "setup reached"\nexit 3\n' >"$gate/tools/setup.sh"
git -C "$gate" -c user.name=check -c user.email=check@invalid commit -qam "The release's gate alone"
gate_case() { # WHAT EXPECTED [RELEASE ARGUMENT...], on the clone as the caller left it
  local what=$1 expected=$2 output rc=0 got
  shift 2
  output=$(cd "$gate" && tools/release.sh "$@" 2>&1) || rc=$?
  if [ "$rc" -eq 1 ] && grep -q 'refused: the tree has uncommitted or untracked changes' <<<"$output" &&
    ! grep -q 'setup reached' <<<"$output"; then
    got=refused
  elif [ "$rc" -eq 3 ] && grep -q 'setup reached' <<<"$output"; then
    got=passes
  else
    got="exit $rc"
  fi
  if [ "$got" = "$expected" ]; then
    printf 'gate: %-35s %s\n' "$what" "$got"
  else
    printf 'gate: %-35s %s, expected %s:\n%s\n' "$what" "$got" "$expected" "$output"
    status=1
  fi
  git -C "$gate" reset -q --hard
  git -C "$gate" clean -qfdx
}
gate_case "a clean tree" passes
mkdir -p "$gate/build" "$gate/dist"
touch "$gate/build/leftover" "$gate/dist/old.zip"
gate_case "ignored files only" passes
touch "$gate/notes.txt"
gate_case "an untracked file" refused
tracked=$(git -C "$gate" ls-files | sed -n 1p)
echo >>"$gate/$tracked"
gate_case "a modified tracked file" refused
echo >>"$gate/$tracked"
git -C "$gate" add -- "$tracked"
gate_case "a staged change" refused
touch "$gate/notes.txt"
gate_case "an untracked file, --allow-dirty" passes --allow-dirty
[ "$status" -eq 0 ] || { say "the release's provenance gate is wrong"; exit 1; }

# --- Two clones of one snapshot of the working tree, at two paths, under two umasks.
(cd "$root" && { git ls-files -z -co --exclude-standard; find .git -print0; } |
  tar -cf "$work/tree.tar" --null --no-recursion --ignore-failed-read -T -)
one=$work/one/autoLogon
two=$work/another/place/for/autoLogon-copy
for clone in "$one:0022" "$two:0077"; do
  mkdir -p "${clone%:*}"
  (umask "${clone#*:}" && tar -xf "$work/tree.tar" --no-same-permissions -C "${clone%:*}")
done
allow=()
if [ -n "$(git -C "$one" status --porcelain)" ]; then
  allow=(--allow-dirty)
  say "the working tree has uncommitted or untracked changes: both clones release with --allow-dirty"
fi

release() { # NAME CLONE UMASK EPOCH [VARIABLE=VALUE...]
  local name=$1 clone=$2 mask=$3 epoch=$4 from=$SECONDS
  shift 4
  if ! (umask "$mask" && cd "$clone" &&
    env "$@" SOURCE_DATE_EPOCH="$epoch" tools/release.sh "${allow[@]}" --out "$work/$name") \
    >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    say "the release $name failed"
    exit 1
  fi
  say "release $name: $((SECONDS - from)) s"
}
epoch_a=1600000000
epoch_b=1700003723
first=(TZ=UTC LC_ALL=C)
second=(TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "XDG_CACHE_HOME=$work/cache")
release 1-one-A "$one" 0022 "$epoch_a" "${first[@]}"
release 2-one-B "$one" 0022 "$epoch_b" "${first[@]}"
release 3-one-A "$one" 0022 "$epoch_a" "${first[@]}"
# The second builder's GLib, ARM64 toolchain and ARM64 GLib: the first's prefixes (which the
# first release made sure of), copied under another cache folder, where the scripts find them by
# their keys.
glib_one=$(cd "$root" && tools/build-windows-glib.sh --print-prefix 2>/dev/null)
toolchain_one=$(cd "$root" && tools/build-arm64-toolchain.sh --print-prefix 2>/dev/null)
arm64_glib_one=$(cd "$root" && tools/build-windows-glib.sh --arch arm64 --print-prefix 2>/dev/null)
mkdir -p "$work/cache/autologon"
cp -a "$glib_one" "$toolchain_one" "$arm64_glib_one" "$work/cache/autologon/"
glib_two=$work/cache/autologon/$(basename "$glib_one")
toolchain_two=$work/cache/autologon/$(basename "$toolchain_one")
arm64_glib_two=$work/cache/autologon/$(basename "$arm64_glib_one")
release 4-two-B "$two" 0077 "$epoch_b" "${second[@]}"
runs=(1-one-A 2-one-B 3-one-A 4-two-B)
for linked in msvcrt:glib:"$glib_two" ucrt:glib:"$glib_two" arm64:glib:"$arm64_glib_two" \
  arm64:arm64-toolchain:"$toolchain_two"; do
  IFS=: read -r crt link copy <<<"$linked"
  [ "$(readlink "$two/build/release-$crt/$link")" = "$copy" ] ||
    fail "the second clone's $crt build does not link the copy $copy as $link"
done

# --- One SHA-256 per entry over the four releases, and per zip where the epochs agree.
zip_name=$(cd "$work/1-one-A" && ls -- *.zip)
for run in "${runs[@]}"; do
  [ -f "$work/$run/$zip_name" ] || { fail "$run wrote no $zip_name"; exit 1; }
  /usr/bin/python3 -B "$root/tests/build/zip_entries.py" "$work/$run/$zip_name" >"$work/$run.entries"
done
for file in msvcrt/autoLogon.dll msvcrt/autoLogon.pdb ucrt/autoLogon.dll ucrt/autoLogon.pdb \
  arm64/autoLogon.dll arm64/autoLogon.pdb README.md LICENSE THIRD-PARTY-NOTICES; do
  hashes=$(for run in "${runs[@]}"; do
    awk -v f="$file" -v r="$run" '$2 == f { print r, $1 }' "$work/$run.entries"
  done)
  if [ "$(cut -d' ' -f2 <<<"$hashes" | sort -u | wc -l)" -eq 1 ] &&
    [ "$(wc -l <<<"$hashes")" -eq "${#runs[@]}" ]; then
    printf '%-40s %s  same in the four releases\n' "$file" "$(head -1 <<<"$hashes" | cut -d' ' -f2)"
  else
    printf '%-40s DIFFERS:\n  %s\n' "$file" "${hashes//$'\n'/$'\n  '}"
    status=1
  fi
done
sha() { sha256sum <"$work/$1/$zip_name" | cut -d' ' -f1; }
same_zip() { # RUN RUN WHY
  if [ "$(sha "$1")" = "$(sha "$2")" ]; then
    printf '%-40s %s  same in %s and %s\n' "$zip_name" "$(sha "$1")" "$1" "$2"
  else
    fail "$zip_name differs between $1 ($(sha "$1")) and $2 ($(sha "$2")): $3"
  fi
}
same_zip 1-one-A 3-one-A "one command, one zip"
same_zip 2-one-B 4-two-B "another builder"
[ "$(sha 1-one-A)" != "$(sha 2-one-B)" ] ||
  fail "$zip_name is the same under SOURCE_DATE_EPOCH $epoch_a and $epoch_b:" \
    "its times and BUILDINFO ignore it"

# --- Nothing of either builder's in what the clones built.
built=()
for clone in "$one" "$two"; do
  for crt in msvcrt ucrt arm64; do
    built+=("$clone/build/release-$crt/bin/autoLogon.dll" "$clone/build/release-$crt/bin/autoLogon.pdb")
  done
done
/usr/bin/python3 -B "$root/tests/pe/paths.py" "${built[@]}" -- \
  "$one" "$two" "$glib_one" "$glib_two" "$toolchain_one" "$toolchain_two" "$arm64_glib_one" \
  "$arm64_glib_two" "$work" || status=1

# --- Symbol-store keys, one per DLL.
/usr/bin/python3 -B "$root/tests/pe/keys.py" msvcrt="$one/build/release-msvcrt/bin/autoLogon.dll" \
  ucrt="$one/build/release-ucrt/bin/autoLogon.dll" arm64="$one/build/release-arm64/bin/autoLogon.dll" ||
  status=1

# --- The DLLs the Wine suites tested.
for tested in windows:msvcrt windows-ucrt:ucrt windows-arm64:arm64; do
  dll=$root/build/${tested%%:*}/bin/autoLogon.dll
  released=$one/build/release-${tested#*:}/bin/autoLogon.dll
  if [ ! -f "$dll" ]; then
    say "no build/${tested%%:*}: the tested ${tested#*:} DLL is not compared"
  elif [ "${tested#*:}" = arm64 ] &&
    [ "$(readlink "$root/build/windows-arm64/arm64-toolchain")" != "$toolchain_one" ]; then
    say "build/windows-arm64 links another ARM64 toolchain than $toolchain_one: the tested arm64 DLL is not compared"
  elif [ ${#allow[@]} -ne 0 ]; then
    say "the release is -dirty: the tested ${tested#*:} DLL is not compared"
  elif cmp -s "$dll" "$released"; then
    printf '%-40s %s  same as the release\n' "tested ${tested#*:}/autoLogon.dll" \
      "$(sha256sum <"$dll" | cut -d' ' -f1)"
  else
    fail "build/${tested%%:*}/bin/autoLogon.dll, which the Wine suite tested, is not the released one"
  fi
done

# --- What BUILDINFO says of the first release: its commit and state, its epoch, the toolchain's
# packages with their versions, GLib's sources, and the ARM64 toolchain's and ARM64 GLib's.
/usr/bin/python3 -B "$root/tests/build/zip_entry.py" "$work/1-one-A/$zip_name" BUILDINFO >"$work/BUILDINFO"
state=clean
[ ${#allow[@]} -eq 0 ] || state="dirty: uncommitted or untracked changes"
says() { grep -qxF -- "$1" "$work/BUILDINFO" || fail "BUILDINFO lacks the line '$1'"; }
says "commit $(git -C "$one" rev-parse HEAD) ($state)"
says "SOURCE_DATE_EPOCH $epoch_a"
for package in clang-19 lld-19 llvm-19 mingw-w64-x86-64-dev mingw-w64-common g++-mingw-w64-x86-64-win32 \
  gcc-mingw-w64-x86-64-win32; do
  says "  $package $(dpkg-query -W -f='${Version}' "$package")"
done
while IFS= read -r line; do says "  $line"; done <"$one/build/release-msvcrt/glib/VERSIONS"
while IFS= read -r line; do says "  $line"; done <"$one/build/release-arm64/glib/VERSIONS"
toolchain_key=$(basename "$toolchain_one")
says "  cache key ${toolchain_key#arm64-toolchain-}"
{ read -r _; read -r -a pinned; } < <(cd "$root" && tools/build-arm64-toolchain.sh --sources)
for source in "${pinned[@]}"; do says "  ${source/=/ }"; done
says "  $(clang-19 --version | sed -n 1p)"
says "  $(ld.lld-19 --version | sed -n 1p)"
echo "BUILDINFO of $zip_name (SOURCE_DATE_EPOCH $epoch_a):"
sed 's/^/  /' "$work/BUILDINFO"

# --- The generated entries: no text names a repository path that is not in the zip; the SBOM
# is valid CycloneDX by its published schema; the SBOM, the notices and the README agree with
# the zip's DLLs and the packages whose archives are linked in; every entry a regular file.
mapfile -t top_level < <(cd "$one" && ls -A)
/usr/bin/python3 -B "$root/tests/build/zip_paths.py" "$work/1-one-A/$zip_name" "${top_level[@]}" || status=1
/usr/bin/python3 -B "$root/tests/build/zip_entry.py" "$work/1-one-A/$zip_name" autoLogon.cdx.json \
  >"$work/autoLogon.cdx.json"
"$root/tools/sbom-validate/validate.sh" "$work/autoLogon.cdx.json" || status=1
linked=()
for archive in libstdc++.a libgcc.a libgcc_eh.a; do
  linked+=("$(dpkg -S "$(clang++-19 --target=x86_64-w64-mingw32 -print-file-name="$archive")" | sed 's/[:,].*//')")
done
/usr/bin/python3 -B "$root/tests/build/zip_contents.py" "$work/1-one-A/$zip_name" \
  "$(sed -n 's/^glib2.0 //p' "$one/build/release-msvcrt/glib/VERSIONS")" "$toolchain_one" "${linked[@]}" \
  mingw-w64-x86-64-dev || status=1
if [ "$status" -eq 0 ]; then
  say "one SHA-256 per file from two builders and three epochs' releases, in $((SECONDS - start)) s"
else
  say "FAILED: see the lines above"
fi
exit "$status"
