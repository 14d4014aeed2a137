#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, and shows it loaded by the stand-in host, then a
# whole session: set, query, clear and query, each with its reply and the Winlogon values.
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
echo
# The password goes in on standard input only; the front end never prints it.
demo_password='Demo-Passw0rd!'
echo "\$ printf '%s\\n' \"\$demo_password\" | halvik-host $plugin session 'CORP\\demo'"
printf '%s\n' "$demo_password" | "$host" "$plugin" session 'CORP\demo'
