#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, and shows it loaded by the stand-in host.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null

host=build/native/host/cli/halvik-host
plugin=build/native/services/plugins/autoLogon/autoLogon.so
echo "\$ halvik-host $plugin describe"
"$host" "$plugin" describe
echo
echo "\$ halvik-host $plugin capabilities 1"
"$host" "$plugin" capabilities 1
