#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Signs a DLL with Authenticode (SHA-256) through osslsigncode and writes a signed copy; the
# DLL given is the reproducible build output and is only read. The signing time is fixed, so that
# one key and one DLL give one signed file. See usage below.
set -euo pipefail
# A trace would print the passphrase.
set +x
# Found without running dirname: no program may start before a passphrase is out of the environment.
here=.
case $0 in */*) here=${0%/*} ;; esac
# shellcheck source=tools/passphrase.sh
. "$here/passphrase.sh"

usage() {
  cat <<'EOF'
usage: tools/sign.sh --cert CERT.pem --key KEY.pem --out SIGNED.dll [options] DLL

Signs DLL with Authenticode (SHA-256) through osslsigncode and writes the signed copy to
SIGNED.dll, once osslsigncode has verified it. DLL itself is never changed.

  --cert FILE              the code-signing certificate (PEM)
  --chain FILE             intermediate certificates to embed with it (PEM)
  --key FILE               its private key (PEM), encrypted or not
  --out FILE               where the signed copy goes; not DLL itself
  --passphrase-file FILE   the key's passphrase is the first line of FILE (or of a pipe,
                           such as <(command))
  --passphrase-env NAME    the key's passphrase is in the environment variable NAME
  --ca FILE                verify against the CA certificates in FILE (PEM) instead of the
                           system's store
  --tsa-ca FILE            verify the timestamp against the CA certificates in FILE (PEM)
                           instead of the system's store
  --description TEXT       the program description in the signature (default: autoLogon)
  --url URL                the program's URL in the signature
  --time SECONDS           the signing time, in seconds since 1970 (default: SOURCE_DATE_EPOCH,
                           else the time of the last commit of the checkout holding this script)
  --signature-out FILE     also write the detached signature (DER PKCS#7), which
                           tools/attach-signature.sh or osslsigncode attach-signature puts back
                           on the unsigned DLL to give SIGNED.dll byte for byte
  --timestamp URL          an RFC 3161 timestamp server; may be repeated as fallbacks
  --authenticode-timestamp URL
                           a legacy Authenticode timestamp server; may be repeated
  -h, --help               this text

Without a timestamp server, one key, one DLL and one signing time give one signed file,
and nothing goes to the network; the signature is then valid only as long as the certificate
is, and verification skips the certificates' online CRLs. A timestamp keeps the signature valid
after the certificate expires, but it holds the server's time and answer: the signed file is
then new at each signing. A timestamp that does not verify fails the signing.

An encrypted key with neither passphrase option has its passphrase asked for on the terminal,
without echo. The passphrase reaches osslsigncode through a pipe (-readpass), never on a
command line, in the environment of a program run, or in a file.

Exit status: 0 signed and verified, 1 failure, 2 usage error.
EOF
}

me=${0##*/}
fail() { printf '%s: %s\n' "$me" "$*" >&2; exit 1; }
usage_error() { printf '%s: %s\n(see %s --help)\n' "$me" "$*" "$0" >&2; exit 2; }

cert="" chain="" key="" out="" input="" ca="" tsa_ca="" url="" description=autoLogon
passphrase_file="" passphrase_env="" time="" signature_out=""
timestamps=()
while [ $# -gt 0 ]; do
  option=$1
  case $option in
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    --*=*) set -- "${option%%=*}" "${option#*=}" "${@:2}"; continue ;;
    --cert | --chain | --key | --out | --passphrase-file | --passphrase-env | --ca | --tsa-ca | \
      --description | --url | --time | --signature-out | --timestamp | --authenticode-timestamp)
      [ $# -ge 2 ] || usage_error "$option needs a value"
      value=$2
      shift 2
      case $option in
        --cert) cert=$value ;;
        --chain) chain=$value ;;
        --key) key=$value ;;
        --out) out=$value ;;
        --passphrase-file) passphrase_file=$value ;;
        --passphrase-env) passphrase_env=$value ;;
        --ca) ca=$value ;;
        --tsa-ca) tsa_ca=$value ;;
        --description) description=$value ;;
        --url) url=$value ;;
        --time) time=$value ;;
        --signature-out) signature_out=$value ;;
        --timestamp) timestamps+=(-ts "$value") ;;
        --authenticode-timestamp) timestamps+=(-t "$value") ;;
      esac
      continue ;;
    --passphrase | --pass)
      # Not echoed back: the value may be the passphrase (--passphrase=X arrives split).
      usage_error "a passphrase is never taken from the command line: use --passphrase-file or --passphrase-env" ;;
    -?*) usage_error "unknown option ${option%%=*}" ;;
    *)
      [ -z "$input" ] || usage_error "one DLL at a time"
      input=$option
      shift ;;
  esac
done
for rest in "$@"; do
  [ -z "$input" ] || usage_error "one DLL at a time"
  input=$rest
done

[ -n "$input" ] || usage_error "no DLL to sign"
[ -n "$cert" ] || usage_error "--cert is required"
[ -n "$key" ] || usage_error "--key is required"
[ -n "$out" ] || usage_error "--out is required"
[ -z "$passphrase_file" ] || [ -z "$passphrase_env" ] ||
  usage_error "--passphrase-file and --passphrase-env exclude each other"
if [ -n "$passphrase_env" ] && ! passphrase_env_name "$passphrase_env"; then
  usage_error "--passphrase-env takes a variable's name, not '$passphrase_env'"
fi
if [ -n "$time" ] && ! [[ $time =~ ^[0-9]+$ ]]; then
  usage_error "--time takes seconds since 1970, not '$time'"
fi

# The passphrase, held in this shell only. printf is a builtin: writing it into the pipe
# runs no program. One from the environment is taken out of it before any program runs from here.
have_passphrase=false
passphrase=""
if [ -n "$passphrase_env" ]; then
  passphrase_from_env "$passphrase_env" || fail "the environment variable $passphrase_env is not set"
  have_passphrase=true
fi

for file in "$input" "$cert" "$key" ${chain:+"$chain"} ${ca:+"$ca"} ${tsa_ca:+"$tsa_ca"}; do
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then fail "no such readable file: $file"; fi
done
# A pipe will do too, such as bash's <(command).
if [ -n "$passphrase_file" ] && { [ -d "$passphrase_file" ] || [ ! -r "$passphrase_file" ]; }; then
  fail "no such readable file: $passphrase_file"
fi
[ ! -d "$out" ] || usage_error "--out is a folder: $out"
if [ -e "$out" ] && [ "$input" -ef "$out" ]; then
  usage_error "--out is the DLL itself: the unsigned DLL is kept as it is"
fi
out_dir=$(dirname -- "$out")
if [ ! -d "$out_dir" ] || [ ! -w "$out_dir" ]; then fail "cannot write into $out_dir"; fi
if [ -n "$signature_out" ]; then
  [ ! -d "$signature_out" ] || usage_error "--signature-out is a folder: $signature_out"
  signature_dir=$(dirname -- "$signature_out")
  if [ ! -d "$signature_dir" ] || [ ! -w "$signature_dir" ]; then fail "cannot write into $signature_dir"; fi
fi
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (apt-get install osslsigncode)"
# Fixed, so that signing again gives the same bytes; osslsigncode would take the clock's.
if [ -z "$time" ]; then
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    time=$SOURCE_DATE_EPOCH
  else
    time=$(git -C "$here" log -1 --format=%ct 2>/dev/null) ||
      usage_error "no signing time: give --time or SOURCE_DATE_EPOCH, or run this script from its git checkout"
  fi
  [[ $time =~ ^[0-9]+$ ]] || usage_error "the signing time is not seconds since 1970: '$time'"
fi

if [ -n "$passphrase_file" ]; then
  passphrase_from_file "$passphrase_file" || fail "the passphrase file is empty: $passphrase_file"
  have_passphrase=true
elif ! $have_passphrase && passphrase_pem_encrypted "$key"; then
  passphrase_from_terminal "Passphrase for $key: " ||
    usage_error "$key is encrypted: give --passphrase-file or --passphrase-env, or run on a terminal"
  have_passphrase=true
fi
if $have_passphrase && [ -z "$passphrase" ]; then
  fail "empty passphrase"
fi

# Beside the output, so that the verified copy is put in place by a rename.
work=$(mktemp -d "$out_dir/.${out##*/}.XXXXXX")
trap 'rm -rf "$work"' EXIT
signed=$work/${out##*/}

# The signer's certificate first, then the chain to embed.
certs=$work/certs.pem
cat "$cert" >"$certs"
if [ -n "$chain" ]; then
  printf '\n' >>"$certs"
  cat "$chain" >>"$certs"
fi

sign=(sign -h sha256 -n "$description" -certs "$certs" -key "$key")
[ -z "$url" ] || sign+=(-i "$url")
sign+=(-time "$time" "${timestamps[@]}")
$have_passphrase && sign+=(-readpass /dev/fd/3)
sign+=(-in "$input" -out "$signed")

# With no controlling terminal, OpenSSL cannot ask for the passphrase itself after a wrong one:
# the signing fails instead.
status=0
if $have_passphrase; then
  setsid -w osslsigncode "${sign[@]}" 3< <(printf '%s\n' "$passphrase") </dev/null >"$work/sign.log" 2>&1 ||
    status=$?
else
  setsid -w osslsigncode "${sign[@]}" </dev/null >"$work/sign.log" 2>&1 || status=$?
fi
passphrase=""
if [ "$status" -ne 0 ] || [ ! -s "$signed" ]; then
  cat "$work/sign.log" >&2
  fail "osslsigncode could not sign $input (status $status)"
fi

verify=(verify -in "$signed")
[ -z "$ca" ] || verify+=(-CAfile "$ca")
[ -z "$tsa_ca" ] || verify+=(-TSA-CAfile "$tsa_ca")
# Offline, unless a timestamp server is used anyway. (Bookworm's osslsigncode 2.5 has no such
# option, and fetches no CRL for a signature without a timestamp.)
if [ ${#timestamps[@]} -eq 0 ] && [[ $(osslsigncode --help 2>&1 || true) == *-ignore-cdp* ]]; then
  verify+=(-ignore-cdp)
fi
if ! osslsigncode "${verify[@]}" </dev/null >"$work/verify.log" 2>&1; then
  cat "$work/verify.log" >&2
  fail "the signed copy of $input does not verify${ca:+ against $ca}; nothing written to $out"
fi
# osslsigncode's status ignores a timestamp that does not verify.
if [ ${#timestamps[@]} -ne 0 ] && ! grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; then
  cat "$work/verify.log" >&2
  fail "the timestamp of the signed copy of $input does not verify${tsa_ca:+ against $tsa_ca}; nothing written to $out"
fi
if [ -n "$signature_out" ]; then
  if ! osslsigncode extract-signature -in "$signed" -out "$work/signature" </dev/null >"$work/extract.log" 2>&1 ||
    [ ! -s "$work/signature" ]; then
    cat "$work/extract.log" >&2
    fail "osslsigncode could not extract the signature of the signed copy of $input; nothing written to $out"
  fi
fi

chmod --reference="$input" "$signed"
mv -f "$signed" "$out"
[ -z "$signature_out" ] || mv -f "$work/signature" "$signature_out"
signer=$(sed -n '/^Signer.s certificate:/,/Subject:/s/^[[:space:]]*Subject: //p' "$work/verify.log" | head -n 1)
stamp=none
[ ${#timestamps[@]} -eq 0 ] || stamp=$(sed -n 's/^[[:space:]]*Timestamp time: //p' "$work/verify.log" | head -n 1)
printf '%s: signed %s as %s by %s, signing time %s, timestamp %s, verified%s\n' "$me" "$input" "$out" \
  "${signer:-?}" "$(date -u -d "@$time" +%Y-%m-%dT%H:%M:%SZ)" "${stamp:-?}" "${ca:+ against $ca}"
[ -z "$signature_out" ] || printf '%s: detached signature in %s\n' "$me" "$signature_out"
