#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds the plug-in, and shows it loaded by the stand-in host, then a
# whole session: set, query, clear and query, each with its reply and the Winlogon values. Then
# the same with the real autoLogon.dll under Wine: its version resource and C run-time, and the
# session against Wine's own registry and LSA.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh demo
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null

host=build/native/host/hostcli/hostcli
plugin=build/native/services/plugins/autoLogon/autoLogon.so
echo "\$ hostcli $plugin describe"
"$host" "$plugin" describe
echo
echo "\$ hostcli $plugin capabilities 1"
"$host" "$plugin" capabilities 1
echo
# The password goes in on standard input only; the front end never prints it.
demo_password='Demo-Passw0rd!'
echo "\$ printf '%s\\n' \"\$demo_password\" | hostcli $plugin session 'CORP\\demo'"
printf '%s\n' "$demo_password" | "$host" "$plugin" session 'CORP\demo'

echo
echo "== The real DLL, under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows --target autoLogon hostcli >/dev/null
bin=$PWD/build/windows/bin
# A prefix of the demo's own, so that no Wine registry of yours is touched.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/autologon-demo.XXXXXX")/prefix
trap 'WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
tools/wine-prefix.sh "$WINEPREFIX"
echo "\$ hostcli.exe autoLogon.dll describe"
described=$(tools/wine-run.sh "$bin/hostcli.exe" "Z:$bin/autoLogon.dll" describe)
printf '%s\n' "$described"
echo
# clang and lld wrote a PDB of CodeView beside the DLL: the set handler's address, as a crash
# would show it, read back to its function and source line.
set_rva=$(sed -n 's/.*"ghi.guest.autologon.set" handler +\(0x[0-9a-f]*\).*/\1/p' <<<"$described" | tr -d '\r')
image_base=$(llvm-objdump-19 -p "$bin/autoLogon.dll" | awk '$1 == "ImageBase" { print $2 }')
address=$(printf '0x%x' $((0x$image_base + set_rva + 4)))
echo "\$ llvm-addr2line-19 -f -C -e autoLogon.dll $address    # 4 bytes into the set handler, through autoLogon.pdb"
llvm-addr2line-19 -f -C -e "$bin/autoLogon.dll" "$address"
echo
cat <<'NOTE'
Wine's LSA is a stub that refuses to store any secret, so under Wine the set writes the Winlogon
values and then fails at its last step, storing the password (LsaStorePrivateData answers
0xc0000034): the reply is "Failed to set autologon password.", as on a Windows whose policy
refused the store. Nothing is rolled back, so the query after it finds automatic logon on; the
clear turns it off, and Wine answers its removal as a secret that was never there. The tests route
the DLL's LSA imports to an in-memory policy instead, to see the set through.

NOTE
echo "\$ printf '%s\\n' \"\$demo_password\" | hostcli.exe autoLogon.dll session 'CORP\\demo'"
# The set fails at its last step under Wine, so hostcli ends with status 1, as a host would see it.
status=0
printf '%s\n' "$demo_password" | tools/wine-run.sh --expect-status 1 "$bin/hostcli.exe" "Z:$bin/autoLogon.dll" \
  session 'CORP\demo' || status=$?
echo
case $status in
  1) echo "The session under Wine went as described above: the set wrote the Winlogon values and stopped" \
       "when Wine refused to store the password, the query found automatic logon on, and the clear" \
       "turned it off; hostcli ended with status 1 for the failed set." ;;
  0) echo "The session under Wine went through, the set included: this Wine's LSA stored the password." ;;
  *) echo "The session under Wine did not run as described: hostcli ended with status $status (see above)."
     exit 1 ;;
esac
