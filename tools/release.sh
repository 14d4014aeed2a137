#!/usr/bin/env bash
# Builds autoLogon.dll for each C run-time and packs the release zip: per run-time the stripped
# DLL and its PDB; the wire schema for host implementers; and SHA256SUMS. The
# zip is the same bytes from every clone: its entries come in a fixed order with fixed
# permissions and one time, SOURCE_DATE_EPOCH's, else the last commit's.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: tools/release.sh [--out DIR]
  Builds build/release-msvcrt and build/release-ucrt and writes
  DIR/autoLogon-VERSION-windows-x64.zip (default DIR: dist).
USAGE
}

out=dist
case "${1:-}" in
  "") ;;
  --out) [ $# -eq 2 ] || { usage >&2; exit 2; }; out=$2 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

tools/setup.sh windows
runtimes=(msvcrt ucrt)
for crt in "${runtimes[@]}"; do
  preset=windows
  [ "$crt" = msvcrt ] || preset=windows-$crt
  dir=build/release-$crt
  echo "release: building autoLogon.dll for $crt in $dir" >&2
  cmake --preset "$preset" -B "$dir" -DBUILD_TESTING=OFF -DAUTOLOGON_BENCH=OFF >/dev/null
  cmake --build "$dir" --target autoLogon >/dev/null
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-msvcrt/CMakeCache.txt)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
mkdir -p "$out"
zip="$out/autoLogon-$version-windows-x64.zip"
/usr/bin/python3 - "$zip" "autoLogon-$version" "$SOURCE_DATE_EPOCH" "${runtimes[@]}" <<'PY'
import hashlib, os, sys, time, zipfile

zip_path, top, epoch, runtimes = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
# Zip times have no zone and start in 1980.
stamp = time.gmtime(max(epoch, 315532800))[:6]
files = []
for crt in runtimes:
    for name in ("autoLogon.dll", "autoLogon.pdb"):
        files.append((f"{crt}/{name}", f"build/release-{crt}/bin/{name}"))
files += [("protocol/autologon.x", "protocol/autologon.x"), ("protocol/README.md", "protocol/README.md")]

def entry(name):
    info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info

sums = []
tmp = zip_path + ".tmp"
with zipfile.ZipFile(tmp, "w") as archive:
    for name, path in files:
        data = open(path, "rb").read()
        sums.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
        archive.writestr(entry(name), data, compresslevel=9)
    archive.writestr(entry("SHA256SUMS"), "".join(sums).encode(), compresslevel=9)
os.replace(tmp, zip_path)
PY
sha256sum "$zip"
