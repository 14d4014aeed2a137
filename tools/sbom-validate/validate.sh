#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Validates CycloneDX JSON files against the published schema (validate.cjs), with the npm
# packages that package-lock.json pins: npm ci installs them once into the user's cache, keyed by
# the lock file, outside the work tree; without install scripts, and without the XML validator's
# optional native packages.
# Each file is then checked a second time, by Python's jsonschema against the same schema files
# (validate_jsonschema.py), so that a fault of one validator does not pass a file.
# Usage: tools/sbom-validate/validate.sh --install    (tools/setup.sh runs it)
#        tools/sbom-validate/validate.sh --schemas    (prints the folder of the schema files)
#        tools/sbom-validate/validate.sh FILE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
key=$(cat "$here/package.json" "$here/package-lock.json" | sha256sum | cut -c1-16)
dir=${XDG_CACHE_HOME:-$HOME/.cache}/autologon/sbom-validate-$key

install() {
  [ ! -f "$dir/.complete" ] || return 0
  command -v npm >/dev/null || { echo "sbom-validate: npm is missing: run tools/setup.sh all" >&2; exit 1; }
  mkdir -p "$(dirname "$dir")"
  local stage
  stage=$(mktemp -d "$dir.XXXXXX")
  cp "$here/package.json" "$here/package-lock.json" "$stage/"
  echo "sbom-validate: npm ci into $dir" >&2
  if ! (cd "$stage" && npm ci --ignore-scripts --omit=optional --no-audit --no-fund) >&2; then
    rm -rf "$stage"
    exit 1
  fi
  touch "$stage/.complete"
  rm -rf "$dir"
  mv "$stage" "$dir"
}

schemas=$dir/node_modules/@cyclonedx/cyclonedx-library/res/schema
case "${1:-}" in
  --install) install; exit 0 ;;
  --schemas) install; echo "$schemas"; exit 0 ;;
esac
[ $# -ge 1 ] || { sed -n 's/^# Usage: //p; s/^#        //p' "$0" >&2; exit 2; }
install
status=0
node "$here/validate.cjs" "$dir/node_modules" "$@" || status=1
/usr/bin/python3 "$here/validate_jsonschema.py" "$schemas" "$@" || status=1
exit "$status"
