#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
#
# tools/release.sh --sign and --gpg-key end to end, with a throwaway CA, timestamp authority and
# OpenPGP key, in two clones of one snapshot of the working tree:
# - the first clone releases signed twice, a wall-clock second apart: the same zip, whose three
#   DLLs (msvcrt/, ucrt/, arm64/) verify, carry the commit's time as their signing time and have their detached signatures
#   beside them in the zip and in SHA256SUMS;
# - under SOURCE_DATE_EPOCH the signing time is that epoch's; with --gpg-key, SHA256SUMS.asc
#   (in the zip and beside it) verifies with the key, and fails once a byte of SHA256SUMS changes;
#   neither passphrase reaches anything printed nor any program's arguments or environment;
# - with --timestamp, a timestamp server on 127.0.0.1 (openssl ts -reply) stamps the three DLLs and
#   osslsigncode verifies the timestamps; against another TSA root the release is refused;
# - the second clone releases unsigned (BUILDINFO says so), and osslsigncode attach-signature and
#   tools/attach-signature.sh put the published signatures, with and without a timestamp, on its
#   DLLs: the release's signed DLLs byte for byte, which verify; a signature on another DLL (the
#   other run-time's, the other machine's) is refused;
# - what is refused, before anything is built where it can be.
# Usage: tests/signing/check-release-signing.sh
set -euo pipefail
shopt -s inherit_errexit
start=$SECONDS
root=$(cd "$(dirname "$0")/../.." && pwd -P)
# The signing time is the commit's unless a run below sets SOURCE_DATE_EPOCH.
unset SOURCE_DATE_EPOCH
for tool in openssl osslsigncode gpg gpgv gpgconf strace /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh all)" >&2; exit 1; }
done
work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/release-signing.XXXXXX")" && pwd -P)
server_pid=""
export GNUPGHOME=$work/gnupg
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  # The agent that gpg started for this scratch home only.
  [ ! -d "$GNUPGHOME" ] || gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
  [ ! -s "$work/last" ] || { echo "-- output of the last command:"; tail -n 40 "$work/last"; } >&2
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
step() { printf '\n== [%d s] %s\n' "$((SECONDS - start))" "$*"; }
ok() { printf 'ok: %s\n' "$*"; }
transcript=$work/transcript # all that the programs run here printed
# Runs a command, its output kept in $work/last and the transcript, its exit status in $status.
run() {
  status=0
  "$@" </dev/null >"$work/last" 2>&1 || status=$?
  cat "$work/last" >>"$transcript"
}
expect_status() { [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"; }
expect_output() { grep -Eq -- "$1" "$work/last" || fail "$2: no line matching '$1' in its output"; }
sha() { sha256sum "$1" | cut -d' ' -f1; }
# osslsigncode's format for a time: "Sep 13 12:26:40 2020 GMT".
asn1_time() { LC_ALL=C date -u -d "@$1" '+%b %e %H:%M:%S %Y GMT'; }

# --- Throwaway keys.
step "a throwaway CA with a code-signing certificate (encrypted key), a TSA, an OpenPGP key"
passphrase="pp-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
gpg_passphrase="gpg-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$passphrase" >passphrase.txt
printf 'not-%s\n' "$passphrase" >wrong-passphrase.txt
printf '%s\n' "$gpg_passphrase" >gpg-passphrase.txt
printf 'not-%s\n' "$gpg_passphrase" >wrong-gpg-passphrase.txt
ossl() {
  run openssl "$@"
  expect_status 0 "openssl $1"
}
ca() { # NAME SUBJECT: a self-signed root
  ossl req -x509 -newkey rsa:2048 -noenc -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
ca root "autoLogon throwaway root CA"
ca tsa-root "autoLogon throwaway TSA root"
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass file:passphrase.txt -out signer.key
ossl req -new -key signer.key -passin file:passphrase.txt -out signer.csr -subj "/CN=autoLogon throwaway signer"
ossl x509 -req -in signer.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile signer.ext -out signer.pem
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
ossl req -new -newkey rsa:2048 -noenc -keyout tsa.key -out tsa.csr -subj "/CN=autoLogon throwaway TSA"
ossl x509 -req -in tsa.csr -CA tsa-root.pem -CAkey tsa-root.key -CAcreateserial -days 2 -extfile tsa.ext -out tsa.pem
echo 01 >tsa.serial
cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = $work/tsa.serial
signer_cert = $work/tsa.pem
certs = $work/tsa.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
# The OpenPGP key has a passphrase, and the agent keeps none: each signing must be given it.
mkdir -m 700 "$GNUPGHOME"
printf 'default-cache-ttl 0\nmax-cache-ttl 0\nallow-loopback-pinentry\n' >"$GNUPGHOME/gpg-agent.conf"
cat >gpg-key.params <<EOF
Key-Type: eddsa
Key-Curve: ed25519
Key-Usage: sign
Name-Real: autoLogon throwaway release key
Name-Email: release@autologon.invalid
Expire-Date: 0
%commit
EOF
run gpg --batch --pinentry-mode loopback --passphrase-file gpg-passphrase.txt --gen-key gpg-key.params
expect_status 0 "gpg --gen-key"
gpg_key=$(gpg --batch --with-colons --list-secret-keys release@autologon.invalid 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
[ -n "$gpg_key" ] || fail "no fingerprint for the OpenPGP key"
gpg --batch --export "$gpg_key" >release-key.gpg
ok "CA, signer with an encrypted key, TSA with an extendedKeyUsage critical,timeStamping; OpenPGP key $gpg_key"

# --- Two clones of one snapshot of the working tree.
(cd "$root" && { git ls-files -z -co --exclude-standard; find .git -print0; } |
  tar -cf "$work/tree.tar" --null --no-recursion --ignore-failed-read -T -)
one=$work/one/autoLogon
two=$work/two/autoLogon
for clone in "$one" "$two"; do
  mkdir -p "$clone"
  tar -xf "$work/tree.tar" -C "$clone"
done
allow=()
if [ -n "$(git -C "$one" status --porcelain)" ]; then
  allow=(--allow-dirty)
  echo "the working tree has uncommitted or untracked changes: the clones release with --allow-dirty"
fi
commit_time=$(git -C "$one" log -1 --format=%ct)
# The zip's DLL folders: x64 on each C run-time, ARM64 on the UCRT.
folders=(msvcrt ucrt arm64)
# The zip's one folder, unpacked, per release NAME: $work/NAME/top.
release() { # NAME CLONE [release.sh argument...], under the environment given
  local name=$1 clone=$2 from=$SECONDS
  shift 2
  run "$clone/tools/release.sh" "${allow[@]}" --out "$work/$name" "$@"
  echo "release $name: status $status, $((SECONDS - from)) s"
}
unpack() { # NAME: the release's zip unpacked into $work/NAME/top; its path in $zip
  zip=$(echo "$work/$1"/*.zip)
  [ -f "$zip" ] || fail "the release $1 wrote no zip"
  /usr/bin/python3 -B "$root/tests/signing/unpack.py" "$zip" "$work/$1/unpacked"
  ln -s "$(echo "$work/$1/unpacked"/*)" "$work/$1/top"
}
verify() { # DLL EXPECTED_SIGNING_TIME [osslsigncode verify option...]
  local dll=$1 expected
  expected=$(asn1_time "$2")
  shift 2
  run osslsigncode verify -CAfile root.pem "$@" -in "$dll"
  expect_status 0 "osslsigncode verify $dll"
  expect_output '^Signature verification: ok' "osslsigncode verify $dll"
  expect_output "^[[:space:]]*Text description: autoLogon" "osslsigncode verify $dll"
  local got
  got=$(sed -n 's/^[[:space:]]*Signing time: //p' "$work/last" | head -n 1)
  [ "$got" = "$expected" ] || fail "$dll: signing time '$got', expected '$expected'"
}

# --- Signed, twice, a wall-clock second apart.
step "tools/release.sh --sign in the first clone, without SOURCE_DATE_EPOCH"
signing=(--sign --cert "$work/signer.pem" --key "$work/signer.key" --ca "$work/root.pem")
release signed-1 "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt"
expect_status 0 "release --sign"
unpack signed-1
top=$work/signed-1/top
for crt in "${folders[@]}"; do
  entry=$crt/autoLogon.dll.sig
  [ -s "$top/$entry" ] || fail "the signed release has no $entry"
  grep -qE "^[0-9a-f]{64}  $entry\$" "$top/SHA256SUMS" || fail "SHA256SUMS does not list $entry"
done
run env -C "$top" sha256sum --strict -c SHA256SUMS
expect_status 0 "sha256sum -c SHA256SUMS in the signed release"
cmp -s "$top/SHA256SUMS" "${zip%.zip}.SHA256SUMS" || fail "the SHA256SUMS beside the zip is not the zip's"
for crt in "${folders[@]}"; do
  verify "$top/$crt/autoLogon.dll" "$commit_time"
  cmp -s "$top/$crt/autoLogon.dll" "$one/build/release-$crt/bin/autoLogon.dll" &&
    fail "the release's $crt/autoLogon.dll is the unsigned one"
  echo "$crt/autoLogon.dll: $(grep -E '^Signature verification' "$work/last"), signing time $(asn1_time "$commit_time") (the commit's)"
done
grep -qx "Authenticode: signed by CN=autoLogon throwaway signer, signing time SOURCE_DATE_EPOCH, no timestamp; each DLL's detached signature beside it, autoLogon.dll.sig" "$top/BUILDINFO" ||
  fail "BUILDINFO does not say how the DLLs are signed: $(grep Authenticode "$top/BUILDINFO")"
ok "the ${#folders[@]} DLLs signed and verified, their signatures in the zip and in SHA256SUMS, BUILDINFO says so"

# The second signing must start in a later second than the first ended: without a fixed signing
# time, osslsigncode would write another one.
ended=$(date +%s)
while [ "$(date +%s)" -le "$ended" ]; do sleep 0.1; done
release signed-2 "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt"
expect_status 0 "release --sign, again"
unpack signed-2
for crt in "${folders[@]}"; do
  printf '%-22s %s  %s\n' "$crt/autoLogon.dll" "$(sha "$work/signed-1/top/$crt/autoLogon.dll")" "first signing"
  printf '%-22s %s  %s\n' "" "$(sha "$work/signed-2/top/$crt/autoLogon.dll")" "second signing"
done
for crt in "${folders[@]}"; do
  cmp -s "$work/signed-1/top/$crt/autoLogon.dll" "$work/signed-2/top/$crt/autoLogon.dll" ||
    fail "signing twice gave two signed $crt/autoLogon.dll"
done
[ "$(sha "$work/signed-1"/*.zip)" = "$(sha "$work/signed-2"/*.zip)" ] || fail "signing twice gave two zips"
ok "the same signed DLLs and the same zip, $(sha "$work/signed-2"/*.zip)"

# --- SOURCE_DATE_EPOCH, the passphrases from the environment and a file, and OpenPGP; every
# program that release.sh starts is recorded.
step "tools/release.sh --sign --gpg-key under SOURCE_DATE_EPOCH, the passphrase from the environment"
epoch=1600000000
release variable-unset "$one" "${signing[@]}" --passphrase-env AUTOLOGON_TEST_PASSPHRASE \
  --gpg-key "$gpg_key" --gpg-passphrase-file "$work/gpg-passphrase.txt"
[ "$status" -ne 0 ] || fail "release --passphrase-env ran without the variable set"
expect_output "the environment variable AUTOLOGON_TEST_PASSPHRASE is not set" "release without the variable"
AUTOLOGON_TEST_PASSPHRASE=$passphrase SOURCE_DATE_EPOCH=$epoch \
  run strace -f --seccomp-bpf -qq -v -s 65536 -e trace=execve -o "$work/trace" \
  "$one/tools/release.sh" "${allow[@]}" --out "$work/gpg" "${signing[@]}" \
  --passphrase-env AUTOLOGON_TEST_PASSPHRASE --gpg-key "$gpg_key" --gpg-passphrase-file "$work/gpg-passphrase.txt"
expect_status 0 "release --sign --gpg-key"
unpack gpg
top=$work/gpg/top
for crt in "${folders[@]}"; do
  verify "$top/$crt/autoLogon.dll" "$epoch"
  cmp -s "$top/$crt/autoLogon.dll" "$work/signed-1/top/$crt/autoLogon.dll" &&
    fail "$crt/autoLogon.dll signed at $epoch is the one signed at the commit's time"
done
ok "signing time $(asn1_time "$epoch"), SOURCE_DATE_EPOCH's, in the ${#folders[@]} DLLs"
beside=${zip%.zip}.SHA256SUMS
[ -s "$top/SHA256SUMS.asc" ] || fail "no SHA256SUMS.asc in the zip"
[ -s "$beside.asc" ] || fail "no $(basename "$beside").asc beside the zip"
cmp -s "$top/SHA256SUMS" "$beside" || fail "the SHA256SUMS beside the zip is not the zip's"
cmp -s "$top/SHA256SUMS.asc" "$beside.asc" || fail "the SHA256SUMS.asc beside the zip is not the zip's"
grep -q '^-----BEGIN PGP SIGNATURE-----' "$beside.asc" || fail "SHA256SUMS.asc is not an armoured signature"
for sums in "$top/SHA256SUMS" "$beside"; do
  run gpgv --keyring "$work/release-key.gpg" "$sums.asc" "$sums"
  expect_status 0 "gpgv $sums.asc"
  expect_output 'Good signature from "autoLogon throwaway release key' "gpgv $sums.asc"
  grep -E '^gpgv: (Signature made|Good signature)' "$work/last"
done
cp "$beside" tampered
at=$(($(wc -c <tampered) / 2))
byte=$(od -An -tu1 -j "$at" -N1 tampered | tr -d ' ')
# shellcheck disable=SC2059  # the format is the octal escape of the changed byte
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of=tampered bs=1 seek="$at" conv=notrunc status=none
[ "$(cmp -l "$beside" tampered | wc -l)" -eq 1 ] || fail "changing byte $at of SHA256SUMS did not change one byte"
run gpgv --keyring "$work/release-key.gpg" "$beside.asc" tampered
[ "$status" -ne 0 ] || fail "the OpenPGP signature verified a SHA256SUMS with byte $at changed"
expect_output 'BAD signature' "gpgv on the changed SHA256SUMS"
grep -E '^gpgv: BAD signature' "$work/last"
ok "SHA256SUMS.asc verifies in the zip and beside it, and fails once byte $at of SHA256SUMS changes (status $status)"

: >"$work/last"
# Only meaningful if the records hold what they should: release.sh's programs, sign.sh's among them.
grep -q 'tools/sign.sh' "$work/trace" || fail "the trace holds no run of tools/sign.sh"
grep -q '"-readpass", "' "$work/trace" || fail "the trace holds no osslsigncode reading a passphrase"
grep -q '"--passphrase-fd", "3"' "$work/trace" || fail "the trace holds no gpg reading a passphrase"
# release.sh's own start, with the environment given, is left out: the first process's records
# whose program or first argument is release.sh (the shebang's search for bash included).
awk -v script=tools/release.sh -f "$root/tests/signing/trace_children.awk" "$work/trace" >"$work/children"
grep -q 'execve(' "$work/children" || fail "the trace holds no program that release.sh ran"
for secret in "$passphrase" "$gpg_passphrase"; do
  if grep -qF -- "$secret" "$work/children"; then fail "a passphrase reached a program's arguments or environment"; fi
  if grep -qF -- "$secret" "$transcript"; then fail "a passphrase was printed"; fi
done
ok "$(grep -c 'execve(.* = 0$' "$work/children") programs run by release.sh, $(wc -l <"$transcript") lines printed: neither passphrase"

# --- RFC 3161 timestamps from a server on 127.0.0.1.
step "tools/release.sh --sign --timestamp, against a timestamp server on 127.0.0.1"
/usr/bin/python3 "$root/tests/signing/timestamp-server.py" "$work/tsa.cnf" "$work/tsa.port" 2>"$work/tsa.log" &
server_pid=$!
# Polled, not timed: the port file appears once the server listens.
while [ ! -s "$work/tsa.port" ]; do
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/tsa.log" >&2; fail "the timestamp server stopped before it listened"; }
  sleep 0.1
done
url=http://127.0.0.1:$(cat "$work/tsa.port")/
release timestamped "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt" --tsa-ca "$work/tsa-root.pem" \
  --timestamp "$url"
[ "$status" -eq 0 ] || { cat "$work/tsa.log" >&2; fail "release --sign --timestamp $url: exit status $status"; }
unpack timestamped
top=$work/timestamped/top
answered=$(grep -c '"POST / HTTP/1.[01]" 200' "$work/tsa.log" || true)
[ "$answered" -eq "${#folders[@]}" ] || fail "the timestamp server answered $answered queries, not one per DLL"
for crt in "${folders[@]}"; do
  verify "$top/$crt/autoLogon.dll" "$commit_time" -TSA-CAfile tsa-root.pem
  expect_output '^Timestamp Server Signature verification: ok' "the timestamp of $crt/autoLogon.dll"
  expect_output '^[[:space:]]*Issuer ?: /CN=autoLogon throwaway TSA root' "the timestamp of $crt/autoLogon.dll"
  echo "$crt/autoLogon.dll:"
  grep -E '^[[:space:]]*Timestamp time:|^Timestamp Server Signature verification|^Signature verification' "$work/last"
  # Its check is not vacuous: against another TSA root the same timestamp fails.
  run osslsigncode verify -CAfile root.pem -TSA-CAfile root.pem -in "$top/$crt/autoLogon.dll"
  expect_output '^Timestamp Server Signature verification: failed' "the timestamp against the wrong TSA root"
done
grep -qF "Authenticode: signed by CN=autoLogon throwaway signer, signing time SOURCE_DATE_EPOCH, RFC 3161 timestamp from $url;" "$top/BUILDINFO" ||
  fail "BUILDINFO does not name the timestamp server: $(grep Authenticode "$top/BUILDINFO")"
ok "the ${#folders[@]} DLLs timestamped by the server, the timestamps verify against its root and fail against another"
release timestamp-untrusted "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt" --tsa-ca "$work/root.pem" \
  --timestamp "$url"
expect_status 1 "release --timestamp with --tsa-ca naming another root"
expect_output "the timestamp of the signed copy of .* does not verify against" "release --timestamp, another TSA root"
[ -z "$(ls -A "$work/timestamp-untrusted" 2>/dev/null)" ] || fail "a timestamp that does not verify still left a release"
ok "a timestamp that does not verify against --tsa-ca: status 1, no release written"

# --- A rebuilder: the second clone, unsigned, and the published signatures.
step "tools/release.sh in the second clone, unsigned"
release unsigned "$two"
expect_status 0 "release in the second clone"
unpack unsigned
top=$work/unsigned/top
grep -qx "Authenticode: none, the DLLs are unsigned" "$top/BUILDINFO" ||
  fail "BUILDINFO of the unsigned release does not say so: $(grep Authenticode "$top/BUILDINFO" || true)"
for crt in "${folders[@]}"; do
  [ ! -e "$top/$crt/autoLogon.dll.sig" ] || fail "the unsigned release has $crt/autoLogon.dll.sig"
  run osslsigncode verify -CAfile "$work/root.pem" -in "$top/$crt/autoLogon.dll"
  [ "$status" -ne 0 ] || fail "the unsigned release's $crt/autoLogon.dll verifies"
done
[ ! -e "${zip%.zip}.SHA256SUMS.asc" ] || fail "an unsigned release has a SHA256SUMS.asc"
ok "BUILDINFO: $(grep Authenticode "$top/BUILDINFO"); no signature in any DLL"

step "the second clone's DLLs with the published signatures: osslsigncode attach-signature, tools/attach-signature.sh"
for signed in signed-1 timestamped; do
  # The one command a rebuilder needs without the script.
  for crt in "${folders[@]}"; do
    run osslsigncode attach-signature -sigin "$work/$signed/top/$crt/autoLogon.dll.sig" -CAfile root.pem \
      -TSA-CAfile tsa-root.pem -in "$two/build/release-$crt/bin/autoLogon.dll" -out "$work/$signed-$crt.dll"
    expect_status 0 "osslsigncode attach-signature of $signed's $crt signature"
    cmp "$work/$signed-$crt.dll" "$work/$signed/top/$crt/autoLogon.dll" >"$work/last" 2>&1 ||
      fail "the second clone's $crt/autoLogon.dll with $signed's signature attached is not $signed's"
    echo "osslsigncode attach-signature: second clone's $crt DLL + $signed's $crt/autoLogon.dll.sig = $signed's $crt/autoLogon.dll, $(sha "$work/$signed-$crt.dll")"
  done
  run "$two/tools/attach-signature.sh" --ca "$work/root.pem" --tsa-ca "$work/tsa-root.pem" \
    --out "$work/attached-$signed" "$(echo "$work/$signed"/*.zip)"
  expect_status 0 "attach-signature.sh $signed"
  cat "$work/last"
  for crt in "${folders[@]}"; do
    attached=$work/attached-$signed/$crt/autoLogon.dll
    cmp "$attached" "$work/$signed/top/$crt/autoLogon.dll" >"$work/last" 2>&1 ||
      fail "$crt/autoLogon.dll of the second clone with the signature of $signed is not $signed's"
    cmp -s "$two/build/release-$crt/bin/autoLogon.dll" "$work/unsigned/top/$crt/autoLogon.dll" ||
      fail "the second clone's build/release-$crt is not its unsigned release"
    verify "$attached" "$commit_time" -TSA-CAfile tsa-root.pem
  done
done
ok "the second clone's unsigned DLLs and the published signatures give the signed release, without and with a timestamp, byte for byte, and verify"
# Each signature fits its own DLL only: another run-time's, or another machine's, fails.
for swap in msvcrt:ucrt ucrt:arm64 arm64:msvcrt; do
  from=${swap%:*} to=${swap#*:}
  /usr/bin/python3 -B "$root/tests/signing/swap_signature.py" "$(echo "$work/signed-1"/*.zip)" \
    "$work/swapped-$to.zip" "$from" "$to" || fail "the signed release lacks $from's or $to's signature"
  run "$two/tools/attach-signature.sh" --ca "$work/root.pem" --out "$work/attached-swapped-$to" "$work/swapped-$to.zip"
  expect_status 1 "attach-signature.sh with $from's signature for $to"
  expect_output "$to: the signature does not verify" "attach-signature.sh with $from's signature for $to"
  [ ! -e "$work/attached-swapped-$to/$to/autoLogon.dll" ] ||
    fail "a signature that does not fit still wrote $to/autoLogon.dll"
  ok "the $to DLL with $from's signature: status 1, nothing written for $to"
done

# The by-hand steps of docs/release.md, as the page writes them: in the rebuilt checkout, with the
# signed release unpacked as release/ and the signer's root CA as ROOT.pem.
step "docs/release.md's attach steps by hand, as written, in the second clone"
sed -n '/^<!-- attach by hand/,/^<!-- end of attach by hand/{s/^      //p}' "$root/docs/release.md" \
  | grep -v '^<!--' >"$work/by-hand.sh"
grep -q 'osslsigncode attach-signature' "$work/by-hand.sh" || fail "docs/release.md has no attach steps by hand"
ln -sfn "$work/signed-1/top" "$two/release"
cp root.pem "$two/ROOT.pem"
run env -C "$two" bash -euo pipefail -x "$work/by-hand.sh"
expect_status 0 "docs/release.md's attach steps"
expect_output '^Signature verification: ok' "docs/release.md's attach steps"
ok "docs/release.md's $(grep -c '^osslsigncode\|^cmp' "$work/by-hand.sh") commands end in status 0: the attached DLL is the release's and verifies"

# --- Refusals.
step "refusals"
release refused "$one" --sign --key "$work/signer.key"
expect_status 2 "release --sign without --cert"
expect_output -- "--sign needs --cert and --key" "release --sign without --cert"
release refused "$one" --cert "$work/signer.pem" --key "$work/signer.key"
expect_status 2 "release --cert without --sign"
expect_output "signing options without --sign" "release --cert without --sign"
release refused "$one" "${signing[@]}" "--passphrase=$passphrase"
expect_status 2 "release --passphrase=..."
expect_output "never taken from the command line" "release --passphrase=..."
if grep -qF -- "$passphrase" "$work/last"; then fail "release --passphrase=... printed the passphrase"; fi
release refused "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt" --gpg-key nobody@autologon.invalid
expect_status 1 "release --gpg-key with no such key"
expect_output "no OpenPGP secret key nobody@autologon.invalid" "release --gpg-key with no such key"
if grep -q 'release: building' "$work/last"; then fail "release --gpg-key with no such key built before it refused"; fi
release refused "$one" "${signing[@]}"
expect_status 2 "release --sign with an encrypted key, no passphrase and no terminal"
expect_output "is encrypted: give --passphrase-file or --passphrase-env" "release --sign without a passphrase"
ok "--sign without --cert, --cert without --sign, --passphrase=..., an encrypted key without a passphrase: status 2; an unknown OpenPGP key: status 1, before the build"
release wrong-passphrase "$one" "${signing[@]}" --passphrase-file "$work/wrong-passphrase.txt"
expect_status 1 "release --sign with a wrong passphrase"
[ -z "$(ls -A "$work/wrong-passphrase" 2>/dev/null)" ] || fail "a wrong passphrase still wrote $(ls "$work/wrong-passphrase")"
release wrong-gpg-passphrase "$one" "${signing[@]}" --passphrase-file "$work/passphrase.txt" \
  --gpg-key "$gpg_key" --gpg-passphrase-file "$work/wrong-gpg-passphrase.txt"
expect_status 1 "release --gpg-key with a wrong passphrase"
expect_output "could not sign .*: no release written" "release --gpg-key with a wrong passphrase"
[ -z "$(ls -A "$work/wrong-gpg-passphrase" 2>/dev/null)" ] ||
  fail "a wrong OpenPGP passphrase still left $(ls "$work/wrong-gpg-passphrase")"
ok "a wrong Authenticode or OpenPGP passphrase: status 1, no release written"

echo
echo "release signing: all checks passed in $((SECONDS - start)) s"
