#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# tools/sign.sh on the built DLL, with a throwaway CA: the signed copy verifies against that CA
# alone, still loads and passes the integration suite under Wine, and fails verification once one
# byte of its code changes. The unsigned DLL stays as it was, and the key's passphrase shows up
# neither in anything printed nor in the arguments or environment of any program sign.sh runs.
#
# Usage: check-signing.sh SIGN_SCRIPT PLUGIN_DLL INTEGRATION_SUITE_EXE WINE_RUNNER AUDIT...
# (under the wine fixture: WINEPREFIX names the prefix); AUDIT is the PE audit's command, which
# must pass the signed copy with --signed, and whose Python (with pefile) finds the code here.
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: $0 SIGN_SCRIPT PLUGIN_DLL INTEGRATION_SUITE_EXE WINE_RUNNER AUDIT..." >&2; exit 2; }
sign=$1 plugin=$2 suite=$3 wine_run=$4
here=$(cd "$(dirname "$0")" && pwd -P)
shift 4
audit=("$@")
for tool in openssl osslsigncode strace; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh all)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/autologon-signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
umask 077
transcript=$work/transcript # all that the programs run here printed
children=$work/children     # every program sign.sh ran: its arguments and environment

# A failure shows the output of the last command run.
fail() {
  [ ! -s "$work/last" ] || { echo "-- output of the last command:"; tail -n 60 "$work/last"; } >&2
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
step() { printf '\n== %s\n' "$*"; }
ok() { printf 'ok: %s\n' "$*"; }
# Runs a command with its output kept in the transcript; leaves its exit status in $status and
# its output in $work/last.
run() {
  status=0
  "$@" </dev/null >"$work/last" 2>&1 || status=$?
  cat "$work/last" >>"$transcript"
}
expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}
expect_output() {
  grep -Eq -- "$1" "$work/last" || fail "$2: no line matching '$1' in its output"
}
# sign.sh under strace, which records every program started below it. sign.sh's own start, made
# here with the arguments and environment given, is left out: the first process's records whose
# program or first argument is sign.sh (the shebang's search for bash included).
run_sign() {
  local name=$1
  shift
  run strace -f -qq -v -s 65536 -e trace=execve -o "$work/trace.$name" "$sign" "$@"
  awk -v script="$sign" -f "$here/trace_children.awk" "$work/trace.$name" >>"$children"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

unsigned_before=$(sha "$plugin")
# Made here by printf, a builtin; only files and pipes carry it from here on.
passphrase="pp-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$passphrase" >passphrase.txt
printf 'not-%s\n' "$passphrase" >wrong-passphrase.txt

step "a throwaway CA, an intermediate CA and a code-signing certificate whose key is encrypted"
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ca.ext
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
ossl() {
  run openssl "$@"
  expect_status 0 "openssl $1"
}
for ca in root:"autoLogon throwaway root CA" other:"autoLogon unrelated CA"; do
  ossl req -x509 -newkey rsa:2048 -noenc -keyout "${ca%%:*}.key" -out "${ca%%:*}.pem" -days 2 \
    -subj "/CN=${ca#*:}" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
done
ossl req -new -newkey rsa:2048 -noenc -keyout intermediate.key -out intermediate.csr \
  -subj "/CN=autoLogon throwaway intermediate CA"
ossl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 \
  -extfile ca.ext -out intermediate.pem
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc \
  -pass file:passphrase.txt -out signer.key
ossl req -new -key signer.key -passin file:passphrase.txt -out signer.csr \
  -subj "/CN=autoLogon throwaway signer"
ossl x509 -req -in signer.csr -CA intermediate.pem -CAkey intermediate.key \
  -CAcreateserial -days 2 -extfile signer.ext -out signer.pem
grep -q -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' signer.key || fail "the signer's key is not encrypted"
ok "root CA, intermediate CA, signer with an encrypted key, and an unrelated CA"

step "signing the built DLL into a release folder, with the passphrase from a file"
mkdir release
run_sign file --cert signer.pem --chain intermediate.pem --key signer.key \
  --passphrase-file passphrase.txt --ca root.pem --out release/autoLogon.dll "$plugin"
expect_status 0 "sign.sh --passphrase-file"
expect_output "signed .* as release/autoLogon.dll .*, verified against root.pem" "sign.sh"
[ -s release/autoLogon.dll ] || fail "sign.sh wrote no release/autoLogon.dll"
if cmp -s "$plugin" release/autoLogon.dll; then fail "release/autoLogon.dll is the unsigned DLL"; fi
cat "$work/last"

step "osslsigncode verify -CAfile root.pem: the chain is in the signature"
run osslsigncode verify -CAfile root.pem -in release/autoLogon.dll
expect_status 0 "verify against the root CA"
expect_output '^Message digest algorithm +: SHA256' "verify"
expect_output 'Text description: autoLogon *$' "verify"
expect_output 'Subject: /CN=autoLogon throwaway signer' "verify"
expect_output 'Subject: /CN=autoLogon throwaway intermediate CA' "verify"
expect_output '^Signature verification: ok' "verify"
grep -E '^(Message digest algorithm +:|Calculated message digest|Signature verification)|Text description|Subject:' "$work/last"

step "the PE audit: the signed copy keeps every check and has its signature"
run "${audit[@]}" --signed release/autoLogon.dll
expect_status 0 "the PE audit of the signed copy"
expect_output '^Authenticode signature +pass' "the PE audit of the signed copy"
ok "audited"

step "osslsigncode verify -CAfile other.pem: an unrelated CA does not vouch for it"
run osslsigncode verify -CAfile other.pem -in release/autoLogon.dll
[ "$status" -ne 0 ] || fail "the signature verified against an unrelated CA"
expect_output 'unable to get local issuer certificate' "verify against an unrelated CA"
ok "refused (status $status): $(grep -m1 -o 'unable to get local issuer certificate' "$work/last")"

step "signing with the passphrase from the environment"
AUTOLOGON_TEST_PASSPHRASE=$passphrase run_sign env --cert signer.pem --chain intermediate.pem \
  --key signer.key --passphrase-env AUTOLOGON_TEST_PASSPHRASE --ca root.pem --out env.dll "$plugin"
expect_status 0 "sign.sh --passphrase-env"
grep -q '"-readpass", "' "$work/trace.env" || fail "no osslsigncode run reading a passphrase in the --passphrase-env run"
run osslsigncode verify -CAfile root.pem -in env.dll
expect_status 0 "verify the copy signed with the passphrase from the environment"
ok "signed with --passphrase-env and verified"

step "refusals"
run_sign wrong --cert signer.pem --chain intermediate.pem --key signer.key \
  --passphrase-file wrong-passphrase.txt --ca root.pem --out wrong.dll "$plugin"
expect_status 1 "sign.sh with a wrong passphrase"
[ ! -e wrong.dll ] || fail "a wrong passphrase still wrote wrong.dll"
ok "a wrong passphrase: status 1, nothing written"
mkdir untrusted
run_sign untrusted --cert signer.pem --chain intermediate.pem --key signer.key \
  --passphrase-file passphrase.txt --ca other.pem --out untrusted/autoLogon.dll "$plugin"
expect_status 1 "sign.sh verifying against an unrelated CA"
expect_output "does not verify against other.pem" "sign.sh verifying against an unrelated CA"
[ -z "$(ls -A untrusted)" ] || fail "a copy that did not verify was left behind: $(ls -A untrusted)"
ok "a copy that does not verify against --ca: status 1, nothing left in its folder"
run_sign no-passphrase --cert signer.pem --key signer.key --out none.dll "$plugin"
expect_status 2 "sign.sh on an encrypted key with no passphrase and no terminal"
expect_output "is encrypted" "sign.sh without a passphrase"
ok "an encrypted key, no passphrase option, no terminal: status 2"
run_sign on-command-line --cert signer.pem --key signer.key "--passphrase=$passphrase" --out none.dll "$plugin"
expect_status 2 "sign.sh --passphrase=..."
expect_output "never taken from the command line" "sign.sh --passphrase=..."
ok "--passphrase=...: status 2"
cp "$plugin" in-place.dll
in_place_before=$(sha in-place.dll)
run_sign in-place --cert signer.pem --chain intermediate.pem --key signer.key \
  --passphrase-file passphrase.txt --ca root.pem --out ./in-place.dll in-place.dll
expect_status 2 "sign.sh --out the input itself"
[ "$(sha in-place.dll)" = "$in_place_before" ] || fail "sign.sh changed the DLL it was to sign in place"
ok "--out naming the input itself: status 2, the input unchanged"
run_sign usage --cert signer.pem --key signer.key "$plugin"
expect_status 2 "sign.sh without --out"
[ ! -e none.dll ] || fail "a refused run wrote none.dll"
ok "no --out: status 2"

step "one byte of .text changed: verification fails"
read -r text_size text_offset < <("${audit[0]}" -c '
import sys, pefile
for s in pefile.PE(sys.argv[1]).sections:
    if s.Name.rstrip(b"\0") == b".text":
        print("%x %x" % (s.SizeOfRawData, s.PointerToRawData))' release/autoLogon.dll)
[ -n "${text_offset:-}" ] || fail "no .text section in release/autoLogon.dll"
at=$((0x$text_offset + 0x$text_size / 2))
cp release/autoLogon.dll flipped.dll
byte=$(od -An -tu1 -j "$at" -N1 flipped.dll | tr -d ' ')
# shellcheck disable=SC2059  # the format is the octal escape of the flipped byte
printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of=flipped.dll bs=1 seek="$at" conv=notrunc status=none
[ "$(cmp -l release/autoLogon.dll flipped.dll | wc -l)" -eq 1 ] || fail "flipping the byte at $at did not change exactly one byte"
echo "byte $at (in .text at $((0x$text_offset)), $((0x$text_size)) bytes) flipped from $byte to $((byte ^ 0xff))"
run osslsigncode verify -CAfile root.pem -in flipped.dll
[ "$status" -ne 0 ] || fail "a signed DLL with a changed byte in .text still verified"
expect_output 'Calculated message digest : [0-9A-F]+ +MISMATCH' "verify of the changed copy"
grep -E '^(Current|Calculated) message digest' "$work/last"
ok "verification failed (status $status)"

step "the integration suite against the signed DLL under Wine"
# A DLL's own imports are found in the folder of the program that loads it (and the system's),
# not in the DLL's folder; the release folder holds them all the same, as it would be shipped.
bin=$(dirname "$plugin")
for dll in "$bin"/*.dll; do
  [ "$dll" -ef "$plugin" ] || cp "$dll" release/
done
echo "release folder: $(cd release && echo *)"
# Wine sees the machine's root as drive Z:. First a plug-in that is not there: the suite must
# fail, or its passing would not show that it ran the signed copy.
AUTOLOGON_PLUGIN=Z:$work/release/missing.dll run "$wine_run" "$suite" --gtest_filter='RequirementsTest.*'
[ "$status" -ne 0 ] || fail "the integration suite passed without a plug-in: AUTOLOGON_PLUGIN is not what it loads"
expect_output "cannot open plug-in 'Z:$work/release/missing.dll'" "the integration suite without a plug-in"
ok "AUTOLOGON_PLUGIN naming a missing DLL: the suite fails (status $status)"
AUTOLOGON_PLUGIN=Z:$work/release/autoLogon.dll run "$wine_run" "$suite" --gtest_brief=1
expect_status 0 "the integration suite against release/autoLogon.dll"
expect_output '\[  PASSED  \] [1-9][0-9]* tests' "the integration suite"
grep -E '^\[(==========|  PASSED  )\]' "$work/last" | tr -d '\r'
ok "the integration suite passes against Z:$work/release/autoLogon.dll"

step "the unsigned DLL is unchanged"
unsigned_after=$(sha "$plugin")
echo "SHA-256 before: $unsigned_before"
echo "SHA-256 after:  $unsigned_after"
[ "$unsigned_after" = "$unsigned_before" ] || fail "$plugin changed while it was signed"

step "the passphrase is nowhere in what was printed, nor on a command line"
: >"$work/last"
# Only meaningful if the records hold what they should: osslsigncode's run, with its pipe.
grep -q '"-readpass", "' "$children" || fail "no osslsigncode run reading a passphrase recorded"
grep -q 'signed .* verified' "$transcript" || fail "the transcript holds no signing"
if grep -qF -- "$passphrase" "$transcript"; then fail "the passphrase was printed"; fi
if grep -F -- "$passphrase" "$children"; then fail "the passphrase reached a program's arguments or environment"; fi
echo "$(grep -c 'execve(.* = 0$' "$children") programs run by sign.sh, $(wc -l <"$transcript") lines printed: no passphrase"
echo "signing: all checks passed"
