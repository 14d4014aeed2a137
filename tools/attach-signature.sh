#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
#
# A rebuilder's check of a signed release: the signature that the release publishes beside each
# DLL, attached to the DLL built here from the same commit, must give the release's signed DLL
# byte for byte. Then the signed bytes rest on the source and the signature, not on the key
# holder's build machine. See usage below.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: tools/attach-signature.sh [--ca FILE] [--tsa-ca FILE] [--out DIR] RELEASE.zip

For each folder F of the zip (msvcrt, ucrt, arm64) whose signature RELEASE.zip holds
(F/autoLogon.dll.sig), attaches it with osslsigncode attach-signature to
build/release-F/bin/autoLogon.dll, the unsigned DLL that tools/release.sh built in this checkout
(run it first, at the commit that BUILDINFO names), and writes DIR/F/autoLogon.dll (default DIR:
dist/attached) when osslsigncode has verified the signature and the result is RELEASE.zip's
F/autoLogon.dll byte for byte.

  --ca FILE       verify against the CA certificates in FILE (PEM) instead of the system's store
  --tsa-ca FILE   the same for the timestamp, when the release has one
  --out DIR       where the signed DLLs go (default: dist/attached)
  -h, --help      this text

Exit status: 0 every signature attached and the same bytes, 1 failure, 2 usage error.
EOF
}
me=${0##*/}
fail() { printf '%s: %s\n' "$me" "$*" >&2; exit 1; }
usage_error() { printf '%s: %s\n(see %s --help)\n' "$me" "$*" "$0" >&2; exit 2; }

ca="" tsa_ca="" out=dist/attached zip=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --ca | --tsa-ca | --out)
      [ $# -ge 2 ] || usage_error "$1 needs a value"
      case $1 in
        --ca) ca=$2 ;;
        --tsa-ca) tsa_ca=$2 ;;
        --out) out=$2 ;;
      esac
      shift 2 ;;
    -?*) usage_error "unknown option $1" ;;
    *)
      [ -z "$zip" ] || usage_error "one release at a time"
      zip=$1
      shift ;;
  esac
done
[ -n "$zip" ] || usage_error "no release zip"
for file in "$zip" ${ca:+"$ca"} ${tsa_ca:+"$tsa_ca"}; do
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then fail "no such readable file: $file"; fi
done
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (tools/setup.sh release)"

work=$(mktemp -d "${TMPDIR:-/tmp}/attach-signature.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The signatures, the signed DLLs and BUILDINFO, by the DLL's folder, the zip's top folder left
# out.
/usr/bin/python3 -B tools/release/unpack_signatures.py "$zip" "$work/release" ||
  fail "$zip is not a release zip with signatures"
released_commit=$(sed -n 's/^commit \([0-9a-f]*\) .*/\1/p' "$work/release/BUILDINFO" 2>/dev/null || true)

mkdir -p "$out"
status=0
for sig in "$work"/release/*/autoLogon.dll.sig; do
  crt=$(basename "$(dirname "$sig")")
  unsigned=build/release-$crt/bin/autoLogon.dll
  released=$work/release/$crt/autoLogon.dll
  [ -f "$unsigned" ] || fail "no $unsigned: build it first with tools/release.sh"
  attach=(attach-signature -sigin "$sig" -in "$unsigned" -out "$work/$crt.dll")
  [ -z "$ca" ] || attach+=(-CAfile "$ca")
  [ -z "$tsa_ca" ] || attach+=(-TSA-CAfile "$tsa_ca")
  # attach-signature verifies what it attached, and fails when it does not verify.
  if ! osslsigncode "${attach[@]}" </dev/null >"$work/$crt.log" 2>&1; then
    cat "$work/$crt.log" >&2
    printf '%s: %s: the signature does not verify on %s\n' "$me" "$crt" "$unsigned" >&2
    status=1
  elif ! cmp -s "$work/$crt.dll" "$released"; then
    printf '%s: %s: %s with the signature attached is not the release'\''s %s/autoLogon.dll\n' \
      "$me" "$crt" "$unsigned" "$crt" >&2
    status=1
  else
    mkdir -p "$out/$crt"
    mv -f "$work/$crt.dll" "$out/$crt/autoLogon.dll"
    printf '%s: %s: %s + %s/autoLogon.dll.sig = the release'\''s %s/autoLogon.dll, %s, verified%s\n' \
      "$me" "$crt" "$unsigned" "$crt" "$crt" "$(sha256sum <"$out/$crt/autoLogon.dll" | cut -d' ' -f1)" \
      "${ca:+ against $ca}"
  fi
done
if [ "$status" -ne 0 ] && [ -n "$released_commit" ]; then
  here=$(git rev-parse HEAD 2>/dev/null || echo "?")
  [ "$here" = "$released_commit" ] ||
    printf '%s: the release was built from commit %s; this checkout is at %s\n' "$me" "$released_commit" "$here" >&2
fi
exit "$status"
