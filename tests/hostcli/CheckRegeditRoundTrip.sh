#!/usr/bin/env bash
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Wine's regedit and reg against the front end's registry file, both ways:
#   CheckRegeditRoundTrip.sh HOSTCLI PLUGIN WORK_DIR
# Winlogon values made with `reg add` in one prefix and exported by regedit are read by the
# front end (a query, which leaves the file as it was), changed by a set, imported by regedit
# into a fresh prefix and exported again: the values must be those of the source with the set's
# changes, names and text beyond ASCII included. Exit status 77 (skipped) without wine64.
set -euo pipefail
host=$1 plugin=$2 work=$3
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
  echo "regedit round trip: skipped, wine64 is not installed ($wine)"
  exit 77
fi
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
# Wine reads the arguments of reg add as UTF-8 only in a UTF-8 locale.
export WINEDEBUG=-all LC_ALL=C.UTF-8
source=$work/source-prefix target=$work/target-prefix
key='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Winlogon'
rm -rf "$work"
mkdir -p "$work"

stop() {
  for prefix in "$source" "$target"; do
    [ ! -d "$prefix" ] || WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
  done
}
trap stop EXIT
fail() {
  echo "regedit round trip: $*" >&2
  exit 1
}
# A Wine program in PREFIX; its status and what it and Wine printed only when it fails.
in_prefix() {
  local prefix=$1 out status=0
  shift
  out=$(WINEPREFIX=$prefix "$tools/wine-run.sh" "$@" 2>&1 </dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "in $(basename "$prefix"): $* exited with status $status: $out"
}
# The value lines of the Winlogon section of a .reg file, as UTF-8 with LF line ends.
winlogon_values() {
  tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
    awk -v key="[${key,,}]" 'tolower($0) == key { inside = 1; next } /^\[/ { inside = 0 } inside && NF'
}

"$tools/wine-prefix.sh" "$source" --keep-server &
making_source=$!
"$tools/wine-prefix.sh" "$target" --keep-server &
making_target=$!
# Each says why it failed, on standard error.
wait "$making_source" || fail "cannot make $source"
wait "$making_target" || fail "cannot make $target"

# The source: a user and domain beyond ASCII, and values the set must delete or keep.
reg_key=HKLM${key#HKEY_LOCAL_MACHINE}
# shellcheck disable=SC1003 # a text that ends with a backslash
for value in 'AutoAdminLogon REG_SZ 0' 'DefaultUserName REG_SZ Jürgen' 'DefaultDomainName REG_SZ Ørsted-Ægir' \
  'AutoLogonCount REG_DWORD 3' 'DefaultPassword REG_SZ old-clear-text' \
  'LegalNoticeCaption REG_SZ Grüße aus 東京 "quoted" C:\dir\' \
  'Startup REG_EXPAND_SZ %SystemRoot%\system32\userinit.exe' 'Banner REG_MULTI_SZ Zeile 1\0第二行'; do
  read -r name type data <<<"$value"
  in_prefix "$source" reg add "$reg_key" /v "$name" /t "$type" /d "$data" /f
done
in_prefix "$source" regedit /E "Z:$work/winlogon.reg" "$key"
cp "$work/winlogon.reg" "$work/exported.reg"
echo "== exported by regedit from the source prefix"
winlogon_values "$work/exported.reg"

echo "== the front end's query"
query=$("$host" --registry "$work/winlogon.reg" "$plugin" query) || fail "query failed: $query"
echo "$query" | grep -e 'decoded:' -e 'Default'
grep -q 'userName "Jürgen"' <<<"$query" || fail "the query did not read the user name Jürgen"
grep -q 'DefaultDomainName *REG_SZ "Ørsted-Ægir"' <<<"$query" || fail "the query did not read the domain Ørsted-Ægir"
cmp "$work/exported.reg" "$work/winlogon.reg" || fail "the query changed the file"
echo "file unchanged by the query"

echo "== the front end's set"
set_output=$(printf 'pw-regedit-round-trip\n' | "$host" --registry "$work/winlogon.reg" "$plugin" set '東京支社\Ægir-Jürgen') ||
  fail "set failed: $set_output"
echo "$set_output" | grep -e '^ghi' -e 'Default' -e AutoAdminLogon -e 'LSA'
bytes() { od -An -tx1 | tr -d ' \n'; }
[ "$(head -c 2 "$work/winlogon.reg" | bytes)" = fffe ] || fail "the saved file does not start with FF FE"
tail -c +3 "$work/winlogon.reg" | iconv -f UTF-16LE -t UTF-8 >"$work/saved.txt"
lines=$(wc -l <"$work/saved.txt")
crlf=$(grep -c $'\r$' "$work/saved.txt" || true)
returns=$(tr -cd '\r' <"$work/saved.txt" | wc -c)
if [ "$(tail -c 2 "$work/saved.txt" | bytes)" != 0d0a ] || [ "$lines" != "$crlf" ] || [ "$lines" != "$returns" ]; then
  fail "the saved file's $lines lines do not all end with CRLF ($crlf do, $returns carriage returns)"
fi
echo "saved file: FF FE, then $lines lines, each ending with CRLF"

in_prefix "$target" regedit /S "Z:$work/winlogon.reg"
in_prefix "$target" regedit /E "Z:$work/imported.reg" "$key"
echo "== exported by regedit from the target prefix after importing the front end's file"
winlogon_values "$work/imported.reg" | tee "$work/imported.txt"

# What the source held, with the set's changes: AutoAdminLogon on, the new user and domain, no
# AutoLogonCount and no clear-text password.
winlogon_values "$work/exported.reg" |
  sed -e 's/^"AutoAdminLogon"=.*/"AutoAdminLogon"="1"/' -e 's/^"DefaultDomainName"=.*/"DefaultDomainName"="東京支社"/' \
    -e 's/^"DefaultUserName"=.*/"DefaultUserName"="Ægir-Jürgen"/' -e '/^"AutoLogonCount"=/d' -e '/^"DefaultPassword"=/d' \
    >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/imported.txt" || fail "the imported values are not the source's with the set's changes"
winlogon_values "$work/winlogon.reg" | diff -u - "$work/imported.txt" ||
  fail "regedit exports other values than the front end saved"
echo "regedit round trip: the values are equal"
