#!/usr/bin/env bash
# Signs a DLL with Authenticode (SHA-256) through osslsigncode and writes a signed copy; the
# DLL given is the reproducible build output and is only read. See usage below.
set -euo pipefail
# A trace would print the passphrase.
set +x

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
  --description TEXT       the program description in the signature (default: autoLogon)
  --url URL                the program's URL in the signature
  --timestamp URL          an RFC 3161 timestamp server; may be repeated as fallbacks
  --authenticode-timestamp URL
                           a legacy Authenticode timestamp server; may be repeated
  -h, --help               this text

Without a timestamp server nothing goes to the network: the signature is valid only as long
as the certificate is, and verification skips the certificates' online CRLs. Use a timestamp
server for a release.

An encrypted key with neither passphrase option has its passphrase asked for on the terminal,
without echo. The passphrase reaches osslsigncode through a pipe (-readpass), never on a
command line, in the environment of a program run, or in a file.

Exit status: 0 signed and verified, 1 failure, 2 usage error.
EOF
}

me=${0##*/}
fail() { printf '%s: %s\n' "$me" "$*" >&2; exit 1; }
usage_error() { printf '%s: %s\n(see %s --help)\n' "$me" "$*" "$0" >&2; exit 2; }

cert="" chain="" key="" out="" input="" ca="" url="" description=autoLogon
passphrase_file="" passphrase_env=""
timestamps=()
while [ $# -gt 0 ]; do
  option=$1
  case $option in
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    --*=*) set -- "${option%%=*}" "${option#*=}" "${@:2}"; continue ;;
    --cert | --chain | --key | --out | --passphrase-file | --passphrase-env | --ca | \
      --description | --url | --timestamp | --authenticode-timestamp)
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
        --description) description=$value ;;
        --url) url=$value ;;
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
if [ -n "$passphrase_env" ] && ! [[ $passphrase_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
  usage_error "--passphrase-env takes a variable's name, not '$passphrase_env'"
fi

# The passphrase, held in this shell only. printf is a builtin: writing it into the pipe
# runs no program. One from the environment is taken out of it before any program runs from here.
have_passphrase=false
passphrase=""
if [ -n "$passphrase_env" ]; then
  [ -n "${!passphrase_env+set}" ] || fail "the environment variable $passphrase_env is not set"
  passphrase=${!passphrase_env}
  unset "$passphrase_env"
  have_passphrase=true
fi

for file in "$input" "$cert" "$key" ${chain:+"$chain"} ${ca:+"$ca"}; do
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
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (apt-get install osslsigncode)"

if [ -n "$passphrase_file" ]; then
  IFS= read -r passphrase <"$passphrase_file" || [ -n "$passphrase" ] ||
    fail "the passphrase file is empty: $passphrase_file"
  passphrase=${passphrase%$'\r'}
  have_passphrase=true
elif ! $have_passphrase && grep -q -e '^-----BEGIN ENCRYPTED PRIVATE KEY-----' -e '^Proc-Type: 4,ENCRYPTED' "$key"; then
  [ -t 0 ] || usage_error "$key is encrypted: give --passphrase-file or --passphrase-env, or run on a terminal"
  IFS= read -r -s -p "Passphrase for $key: " passphrase || true
  printf '\n' >&2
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
sign+=("${timestamps[@]}")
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
# Offline, unless a timestamp server is used anyway. (Bookworm's osslsigncode 2.5 has no such
# option, and fetches no CRL for a signature without a timestamp.)
if [ ${#timestamps[@]} -eq 0 ] && [[ $(osslsigncode --help 2>&1 || true) == *-ignore-cdp* ]]; then
  verify+=(-ignore-cdp)
fi
if ! osslsigncode "${verify[@]}" </dev/null >"$work/verify.log" 2>&1; then
  cat "$work/verify.log" >&2
  fail "the signed copy of $input does not verify${ca:+ against $ca}; nothing written to $out"
fi

chmod --reference="$input" "$signed"
mv -f "$signed" "$out"
signer=$(sed -n '/^Signer.s certificate:/,/Subject:/s/^[[:space:]]*Subject: //p' "$work/verify.log" | head -n 1)
printf '%s: signed %s as %s by %s, verified%s\n' "$me" "$input" "$out" "${signer:-?}" "${ca:+ against $ca}"
