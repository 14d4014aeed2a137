#!/usr/bin/env bash
# Builds autoLogon.dll for each C run-time and packs the release zip: per run-time the stripped
# DLL and its PDB; the wire schema for host implementers; BUILDINFO, what the release was built
# from; and SHA256SUMS. The zip is the same bytes from every clone: its entries come in a fixed
# order with fixed permissions and one time, SOURCE_DATE_EPOCH's, else the last commit's.
# Only committed sources are released: a tree with uncommitted or untracked changes is refused
# unless --allow-dirty, which marks the version (zip name and version resource) as dirty.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: tools/release.sh [--allow-dirty] [--out DIR]
  Builds build/release-msvcrt and build/release-ucrt and writes
  DIR/autoLogon-VERSION-windows-x64.zip (default DIR: dist).
  --allow-dirty  build from uncommitted or untracked changes; VERSION ends in -dirty
USAGE
}
die() { echo "release: $*" >&2; exit 1; }

out=dist
allow_dirty=false
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift ;;
    --allow-dirty) allow_dirty=true ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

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

tools/setup.sh windows
runtimes=(msvcrt ucrt)
for crt in "${runtimes[@]}"; do
  preset=windows
  [ "$crt" = msvcrt ] || preset=windows-$crt
  dir=build/release-$crt
  echo "release: building autoLogon.dll for $crt in $dir" >&2
  cmake --preset "$preset" -B "$dir" -DBUILD_TESTING=OFF -DAUTOLOGON_BENCH=OFF \
    "-DAUTOLOGON_VERSION_SUFFIX=$suffix" >/dev/null
  cmake --build "$dir" --target autoLogon >/dev/null
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-msvcrt/CMakeCache.txt)$suffix

# What decides the bytes: the compiler, the linker and the resource compiler; the headers and the
# import libraries; the archives linked in statically, as the toolchain's driver finds them; and
# the zip's deflate.
owner() { # the package that ships the file at the absolute path $1, without its architecture
  [[ $1 == /* ]] || die "$1 is not a file of the toolchain's"
  dpkg -S "$1" | sed -n '1{s/: .*//;s/:.*//;p}'
}
packages=(clang-19 libclang-cpp19 libclang-common-19-dev libllvm19 lld-19 llvm-19
          mingw-w64-common mingw-w64-x86-64-dev zlib1g "$(owner "$(readlink -f /usr/bin/python3)")")
for archive in libstdc++.a libgcc.a libgcc_eh.a libssp.a; do
  packages+=("$(owner "$(clang++-19 --target=x86_64-w64-mingw32 -print-file-name="$archive")")")
done
glib_versions=build/release-msvcrt/glib/VERSIONS
[ -f "$glib_versions" ] || die "no $glib_versions: GLib's prefix does not say which sources it came from"
for crt in "${runtimes[@]}"; do
  cmp -s "$glib_versions" "build/release-$crt/glib/VERSIONS" ||
    die "build/release-msvcrt and build/release-$crt link different GLib builds: remove them and run again"
done
buildinfo=$(
  echo "autoLogon $version for 64-bit Windows, one DLL per C run-time: ${runtimes[*]}"
  echo "commit $commit ($state)"
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
  echo
  echo "Debian packages of the toolchain:"
  # shellcheck disable=SC2016  # dpkg-query's own fields
  printf '%s\n' "${packages[@]}" | LC_ALL=C sort -u | xargs dpkg-query -W -f='  ${Package} ${Version}\n'
  echo
  echo "GLib's import library and headers, built by tools/build-windows-glib.sh from Debian's sources:"
  sed 's/^/  /' "$glib_versions"
)

mkdir -p "$out"
zip="$out/autoLogon-$version-windows-x64.zip"
/usr/bin/python3 - "$zip" "autoLogon-$version" "$SOURCE_DATE_EPOCH" "$buildinfo" "${runtimes[@]}" <<'PY'
import hashlib, os, sys, time, zipfile

zip_path, top, epoch, buildinfo = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
runtimes = sys.argv[5:]
# Zip times have no zone and start in 1980.
stamp = time.gmtime(max(epoch, 315532800))[:6]
files = []
for crt in runtimes:
    for name in ("autoLogon.dll", "autoLogon.pdb"):
        files.append((f"{crt}/{name}", open(f"build/release-{crt}/bin/{name}", "rb").read()))
for name in ("protocol/autologon.x", "protocol/README.md"):
    files.append((name, open(name, "rb").read()))
files.append(("BUILDINFO", buildinfo.encode() + b"\n"))

def entry(name):
    info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info

sums = []
tmp = zip_path + ".tmp"
with zipfile.ZipFile(tmp, "w") as archive:
    for name, data in files:
        sums.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
        archive.writestr(entry(name), data, compresslevel=9)
    archive.writestr(entry("SHA256SUMS"), "".join(sums).encode(), compresslevel=9)
os.replace(tmp, zip_path)
PY
sha256sum "$zip"
