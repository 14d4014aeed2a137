#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Builds autoLogon.dll for x64 on each C run-time and for ARM64 on the UCRT, and packs the release
# zip: a README for integrators, LICENSE and THIRD-PARTY-NOTICES; per DLL (msvcrt/, ucrt/, arm64/)
# the stripped DLL and its PDB; the wire schema for host implementers; the SBOM; BUILDINFO, what
# the release was built from; and SHA256SUMS. The zip is the same bytes from every clone: its
# entries come in a fixed order with fixed permissions and one time, SOURCE_DATE_EPOCH's, else
# the last commit's.
# Only committed sources are released: a tree with uncommitted or untracked changes is refused
# unless --allow-dirty, which marks the version (zip name and version resource) as dirty.
# --sign signs the three DLLs through tools/sign.sh at SOURCE_DATE_EPOCH's time, and the zip
# carries each one's detached signature; --gpg-key signs SHA256SUMS.
set -euo pipefail
shopt -s inherit_errexit
# Without running dirname: no program may start before a passphrase is out of the environment.
case $0 in */*) cd "${0%/*}/.." ;; *) cd .. ;; esac

usage() {
  cat <<'USAGE'
Usage: tools/release.sh [--allow-dirty] [--out DIR] [--sign SIGNING...] [--gpg-key ID [GPG...]]
  Builds build/release-msvcrt and build/release-ucrt (x64) and build/release-arm64 (ARM64, on
  the UCRT) and writes DIR/autoLogon-VERSION-windows.zip (default DIR: dist), and beside it the
  zip's SHA256SUMS as autoLogon-VERSION-windows.SHA256SUMS.
  --allow-dirty  build from uncommitted or untracked changes; VERSION ends in -dirty

  --sign         sign the three DLLs with Authenticode through tools/sign.sh, which verifies them;
                 the zip then holds the signed DLLs and each one's detached signature,
                 FOLDER/autoLogon.dll.sig. Without --sign, BUILDINFO says that the DLLs are
                 unsigned.
  SIGNING, as tools/sign.sh takes them:
    --cert FILE --key FILE     the code-signing certificate and its private key (PEM); required
    --chain FILE               intermediate certificates to embed
    --passphrase-file FILE     the key's passphrase is the first line of FILE (a pipe will do)
    --passphrase-env NAME      the key's passphrase is in the environment variable NAME
    --ca FILE, --tsa-ca FILE   verify the signature, the timestamp, against these CAs (PEM)
    --timestamp URL            an RFC 3161 timestamp server
  The signing time is SOURCE_DATE_EPOCH's (else the last commit's), so one key and one commit
  give one signed DLL, which anyone who builds the commit gets back by attaching the published
  signature (tools/attach-signature.sh). There is no timestamp by default: that keeps the signed
  bytes reproducible and sends nothing to the network, but the signature is valid only while the
  certificate is. --timestamp keeps it valid after that, at the price of new signed bytes at each
  signing (the rebuilt DLL with the published signature still gives the release's).
  An encrypted key with neither passphrase option has its passphrase asked for once, without echo.

  --gpg-key ID   sign SHA256SUMS with this OpenPGP key (detached, armoured): SHA256SUMS.asc in
                 the zip, and autoLogon-VERSION-windows.SHA256SUMS.asc beside it
  GPG:
    --gpg-passphrase-file FILE, --gpg-passphrase-env NAME
                 the OpenPGP key's passphrase, as for the Authenticode key; without them gpg's
                 own agent asks for it, if the key has one
USAGE
}
die() { echo "release: $*" >&2; exit 1; }
usage_error() { printf 'release: %s\n(see tools/release.sh --help)\n' "$*" >&2; exit 2; }

out=dist
allow_dirty=false
sign=false
signing=() # tools/sign.sh's options, as given
cert="" key="" timestamp="" passphrase_file="" passphrase_env=""
gpg_key="" gpg_passphrase_file="" gpg_passphrase_env=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift ;;
    --allow-dirty) allow_dirty=true ;;
    --sign) sign=true ;;
    --cert | --chain | --key | --ca | --tsa-ca | --timestamp)
      [ $# -ge 2 ] || usage_error "$1 needs a value"
      signing+=("$1" "$2")
      case $1 in
        --cert) cert=$2 ;;
        --key) key=$2 ;;
        --timestamp) timestamp=$2 ;;
      esac
      shift ;;
    --passphrase-file) [ $# -ge 2 ] || usage_error "$1 needs a value"; passphrase_file=$2; shift ;;
    --passphrase-env) [ $# -ge 2 ] || usage_error "$1 needs a value"; passphrase_env=$2; shift ;;
    --gpg-key) [ $# -ge 2 ] || usage_error "$1 needs a value"; gpg_key=$2; shift ;;
    --gpg-passphrase-file) [ $# -ge 2 ] || usage_error "$1 needs a value"; gpg_passphrase_file=$2; shift ;;
    --gpg-passphrase-env) [ $# -ge 2 ] || usage_error "$1 needs a value"; gpg_passphrase_env=$2; shift ;;
    # Not echoed back: the value may be the passphrase.
    --passphrase | --passphrase=* | --gpg-passphrase | --gpg-passphrase=*)
      usage_error "a passphrase is never taken from the command line: use a --*passphrase-file or --*passphrase-env option" ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

# The passphrases, held in this shell only, and taken out of the environment before any program
# runs that would inherit them: tools/sign.sh and gpg read them from a pipe.
# shellcheck source=tools/passphrase.sh
. tools/passphrase.sh
given_passphrase() { # FILE NAME: the passphrase from the first line of FILE or the variable NAME
  [ -z "$1" ] || [ -z "$2" ] || usage_error "a passphrase file and a passphrase variable exclude each other"
  if [ -n "$2" ]; then
    passphrase_env_name "$2" || usage_error "a passphrase variable's name, not '$2'"
    passphrase_from_env "$2" || die "the environment variable $2 is not set"
  else
    passphrase_from_file "$1" || die "no passphrase in $1"
  fi
  [ -n "$passphrase" ] || die "empty passphrase"
}
passphrase=""
if [ -n "$gpg_passphrase_file$gpg_passphrase_env" ]; then
  [ -n "$gpg_key" ] || usage_error "an OpenPGP passphrase without --gpg-key"
  given_passphrase "$gpg_passphrase_file" "$gpg_passphrase_env"
fi
gpg_passphrase=$passphrase
passphrase=""
if $sign; then
  if [ -z "$cert" ] || [ -z "$key" ]; then usage_error "--sign needs --cert and --key"; fi
  [ -r "$key" ] || die "no such readable file: $key"
  if [ -n "$passphrase_file$passphrase_env" ]; then
    given_passphrase "$passphrase_file" "$passphrase_env"
  elif passphrase_pem_encrypted "$key"; then
    # Asked for once, here, for every DLL, before the build.
    passphrase_from_terminal "Passphrase for $key: " ||
      usage_error "$key is encrypted: give --passphrase-file or --passphrase-env, or run on a terminal"
    [ -n "$passphrase" ] || die "empty passphrase"
  fi
elif [ ${#signing[@]} -ne 0 ] || [ -n "$passphrase_file$passphrase_env" ]; then
  usage_error "signing options without --sign"
fi
if [ -n "$gpg_key" ]; then
  command -v gpg >/dev/null || die "gpg is missing (tools/setup.sh release)"
  gpg --batch --list-secret-keys -- "$gpg_key" >/dev/null 2>&1 || die "no OpenPGP secret key $gpg_key"
fi

# Provenance first, before anything is installed or built. No optional locks: others may be
# working in the same tree.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  die "not in a git work tree: a release names its commit"
commit=$(git rev-parse HEAD)
changes=$(GIT_OPTIONAL_LOCKS=0 git status --porcelain --untracked-files=normal)
suffix=
state=clean
if [ -n "$changes" ]; then
  if ! $allow_dirty; then
    {
      echo "release: refused: the tree has uncommitted or untracked changes, so it is not commit $commit."
      echo "release: commit them, or build anyway with --allow-dirty (the version then ends in -dirty):"
      printf '%s\n' "$changes" | sed -n '1,20s/^/  /p'
    } >&2
    exit 1
  fi
  echo "release: building from uncommitted or untracked changes (--allow-dirty): the version" \
    "ends in -dirty" >&2
  suffix=-dirty
  state="dirty: uncommitted or untracked changes"
fi
# Exported, for whatever in the toolchain reads it; nothing in the DLL or the PDB may depend on it.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

tools/setup.sh release
# The zip's folders, each built by its preset in build/release-FOLDER: x64 on each C run-time, and
# ARM64 on the UCRT alone (no ARM64 host uses msvcrt.dll; the ARM64 build refuses it).
folders=(msvcrt ucrt arm64)
declare -A presets=([msvcrt]=windows [ucrt]=windows-ucrt [arm64]=windows-arm64)
# The ARM64 toolchain and GLib that the scripts name now, also in a build folder configured
# before either was rebuilt under a new key.
arm64_toolchain=$(tools/build-arm64-toolchain.sh --print-prefix 2>/dev/null) ||
  die "no ARM64 toolchain: tools/setup.sh release did not build it"
arm64_glib=$(tools/build-windows-glib.sh --arch arm64 --print-prefix 2>/dev/null) ||
  die "no GLib for ARM64: tools/setup.sh release did not build it"
for crt in "${folders[@]}"; do
  dir=build/release-$crt
  pinned=()
  [ "$crt" != arm64 ] || pinned=("-DAUTOLOGON_ARM64_TOOLCHAIN=$arm64_toolchain" "-DAUTOLOGON_WINDOWS_GLIB=$arm64_glib")
  echo "release: building autoLogon.dll for $crt in $dir" >&2
  cmake --preset "${presets[$crt]}" -B "$dir" -DBUILD_TESTING=OFF -DAUTOLOGON_BENCH=OFF \
    "-DAUTOLOGON_VERSION_SUFFIX=$suffix" "${pinned[@]}" >/dev/null
  cmake --build "$dir" --target autoLogon >/dev/null
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-msvcrt/CMakeCache.txt)$suffix

# The signed copies go beside the build output, which stays as it was built; every run starts
# without them, and the packing below takes them when they are there.
for crt in "${folders[@]}"; do rm -rf "build/release-$crt/signed"; done
signature="none, the DLLs are unsigned"
if $sign; then
  passphrase_option=()
  [ -z "$passphrase" ] || passphrase_option=(--passphrase-file /dev/fd/3)
  for crt in "${folders[@]}"; do
    signed=build/release-$crt/signed
    mkdir -p "$signed"
    echo "release: signing autoLogon.dll for $crt into $signed" >&2
    tools/sign.sh "${signing[@]}" "${passphrase_option[@]}" --out "$signed/autoLogon.dll" \
      --signature-out "$signed/autoLogon.dll.sig" "build/release-$crt/bin/autoLogon.dll" \
      3< <(printf '%s\n' "$passphrase") >&2
  done
  passphrase=""
  signature="signed by $(openssl x509 -noout -subject -nameopt RFC2253 -in "$cert" | sed 's/^subject=//')"
  signature+=", signing time SOURCE_DATE_EPOCH, ${timestamp:+RFC 3161 timestamp from }${timestamp:-no timestamp}"
  signature+="; each DLL's detached signature beside it, autoLogon.dll.sig"
fi

# What decides the bytes: the compiler, the linker and the resource compiler; the headers and the
# import libraries; the archives linked in statically, as the toolchain's driver finds them; and
# the zip's deflate.
owner() { # the package that ships the file at the absolute path $1, without its architecture
  [[ $1 == /* ]] || die "$1 is not a file of the toolchain's"
  dpkg -S "$1" | sed -n '1{s/: .*//;s/:.*//;p}'
}
# The build's own tools too: cmake and ninja run the build, meson configures GLib, and mingw-w64's
# binutils build GLib's import library.
packages=(clang-19 libclang-cpp19 libclang-common-19-dev libllvm19 lld-19 llvm-19
          mingw-w64-common mingw-w64-x86-64-dev zlib1g "$(owner "$(readlink -f /usr/bin/python3)")"
          cmake ninja-build meson binutils-mingw-w64-x86-64)
for archive in libstdc++.a libgcc.a libgcc_eh.a; do
  packages+=("$(owner "$(clang++-19 --target=x86_64-w64-mingw32 -print-file-name="$archive")")")
done
glib_versions=build/release-msvcrt/glib/VERSIONS
[ -f "$glib_versions" ] || die "no $glib_versions: GLib's prefix does not say which sources it came from"
cmp -s "$glib_versions" build/release-ucrt/glib/VERSIONS ||
  die "build/release-msvcrt and build/release-ucrt link different GLib builds: remove them and run again"
# The ARM64 build: the toolchain and GLib named above, GLib built from the x64 one's sources with
# that toolchain, and the toolchain from the sources that its script pins.
if [ "$(readlink build/release-arm64/arm64-toolchain)" != "$arm64_toolchain" ] ||
  [ "$(readlink build/release-arm64/glib)" != "$arm64_glib" ]; then
  die "build/release-arm64 links another ARM64 toolchain or GLib than $arm64_toolchain and $arm64_glib"
fi
arm64_glib_versions=build/release-arm64/glib/VERSIONS
grep -qxF "toolchain ${arm64_toolchain##*/}" "$arm64_glib_versions" ||
  die "$arm64_glib_versions does not name the toolchain ${arm64_toolchain##*/}"
cmp -s "$glib_versions" <(grep -v '^toolchain ' "$arm64_glib_versions") ||
  die "the ARM64 GLib is built from other sources than the x64 one: $arm64_glib_versions"
{ read -r _; read -r -a arm64_sources; } < <(tools/build-arm64-toolchain.sh --sources)
[ "$(printf '%s\n' "${arm64_sources[@]}" | tr '=' ' ')" = "$(grep -v '^recipe ' "$arm64_toolchain/VERSIONS")" ] ||
  die "$arm64_toolchain/VERSIONS does not name the sources that tools/build-arm64-toolchain.sh pins: ${arm64_sources[*]}"
buildinfo=$(
  echo "autoLogon $version for Windows: x64, one DLL per C run-time (msvcrt/, ucrt/), and ARM64 on ucrt (arm64/)"
  echo "commit $commit ($state)"
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
  echo "Authenticode: $signature"
  echo
  echo "Debian packages of the toolchain:"
  # shellcheck disable=SC2016  # dpkg-query's own fields
  printf '%s\n' "${packages[@]}" | LC_ALL=C sort -u | xargs dpkg-query -W -f='  ${Package} ${Version}\n'
  echo
  echo "GLib's import library and headers, built for Windows from Debian's sources:"
  sed 's/^/  /' "$glib_versions"
  echo
  echo "The ARM64 toolchain, built for clang-19 and lld-19 from Debian's source packages (the SBOM"
  echo "names each of its archives that the ARM64 DLL links in, with its SHA-256):"
  echo "  cache key $(cat "$arm64_toolchain/.complete")"
  sed 's/^/  /' "$arm64_toolchain/VERSIONS"
  echo "  $(clang-19 --version | sed -n 1p)"
  echo "  $(ld.lld-19 --version | sed -n 1p)"
  echo
  echo "GLib for ARM64, built with the ARM64 toolchain from the same sources as the x64 one:"
  sed 's/^/  /' "$arm64_glib_versions"
)

# README.md, LICENSE, THIRD-PARTY-NOTICES and the SBOM, from what each build's link took and what
# each DLL, signed or not, imports.
contents=build/release-zip
rm -rf "$contents"
builds=()
for crt in "${folders[@]}"; do builds+=("$crt=build/release-$crt"); done
/usr/bin/python3 -B tools/release/contents.py --out "$contents" --version "$version" \
  --epoch "$SOURCE_DATE_EPOCH" --authenticode "$signature" "${builds[@]}"

mkdir -p "$out"
# One zip for x64 and ARM64, named for Windows alone (docs/release.md says why).
zip="$out/autoLogon-$version-windows.zip"
# SHA256SUMS goes beside the zip as well; with --gpg-key, its detached signature in both places.
sums=${zip%.zip}.SHA256SUMS
rm -f "$sums" "$sums.asc"
/usr/bin/python3 -B tools/release/pack.py "$zip" "$sums" "autoLogon-$version" "$SOURCE_DATE_EPOCH" \
  "$buildinfo" "${folders[@]}"

if [ -n "$gpg_key" ]; then
  echo "release: signing SHA256SUMS with the OpenPGP key $gpg_key" >&2
  gpg_sign=(gpg --batch --yes --local-user "$gpg_key" --armor --detach-sign --output "$sums.asc")
  [ -z "$gpg_passphrase" ] || gpg_sign+=(--pinentry-mode loopback --passphrase-fd 3)
  # A release whose SHA256SUMS was to be signed and is not is no release: none is left.
  if ! "${gpg_sign[@]}" -- "$sums" 3< <(printf '%s\n' "$gpg_passphrase") ||
    ! gpg --batch --verify -- "$sums.asc" "$sums" 2>/dev/null; then
    rm -f "$zip" "$sums" "$sums.asc"
    die "the OpenPGP key $gpg_key could not sign $sums: no release written"
  fi
  gpg_passphrase=""
  # Added to the zip as SHA256SUMS.asc, with SHA256SUMS's time and mode.
  /usr/bin/python3 -B tools/release/add_sums_signature.py "$zip" "$sums.asc"
fi
sha256sum "$zip"
