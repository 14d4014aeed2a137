#!/usr/bin/env bash
# The release is the same bytes from every clone: builds it here and again from a copy of the
# tree at another path, a little later, and compares every file's SHA-256, the zip's included.
# The DLLs must also be those the Wine suite tested, when those builds exist.
# Usage: tests/build/CheckReproducible.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$root" && tools/release.sh --out "$work/first") >"$work/first.log" 2>&1 || { cat "$work/first.log"; exit 1; }

# Another clone: the same files and history at a deeper, differently named path.
copy="$work/another/place/for/autoLogon-copy"
mkdir -p "$copy"
(cd "$root" && { git ls-files -z -co --exclude-standard; find .git -print0; } | tar -cf - --null -T -) |
  tar -xf - -C "$copy"
sleep 2 # a time stamp, were there one, would differ
(cd "$copy" && tools/release.sh --out "$work/second") >"$work/second.log" 2>&1 || { cat "$work/second.log"; exit 1; }

status=0
compare() {
  local name=$1 a=$2 b=$3 ha hb
  ha=$(sha256sum <"$a" | cut -d' ' -f1)
  hb=$(sha256sum <"$b" | cut -d' ' -f1)
  if [ "$ha" = "$hb" ]; then
    printf '%-34s %s  same\n' "$name" "$ha"
  else
    printf '%-34s %s  DIFFERS: %s\n' "$name" "$ha" "$hb"
    status=1
  fi
}
zip_name=$(cd "$work/first" && ls -- *.zip)
compare "$zip_name" "$work/first/$zip_name" "$work/second/$zip_name"
for crt in msvcrt ucrt; do
  for file in autoLogon.dll autoLogon.pdb; do
    compare "$crt/$file" "$root/build/release-$crt/bin/$file" "$copy/build/release-$crt/bin/$file"
  done
done
for tested in windows:msvcrt windows-ucrt:ucrt; do
  dll="$root/build/${tested%%:*}/bin/autoLogon.dll"
  [ ! -f "$dll" ] || compare "tested ${tested#*:}/autoLogon.dll" "$dll" "$root/build/release-${tested#*:}/bin/autoLogon.dll"
done
[ "$status" -eq 0 ] && echo "reproducible: one SHA-256 per file from two clones" || echo "NOT reproducible"
exit "$status"
