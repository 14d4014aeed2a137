# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The front end: what people see, and a clear refusal with a non-zero status for anything
# that is not a plug-in.
# Standard input comes from `input`, never from whatever runs the test. The marker password must
# show nowhere in what the front end printed.
set(PASSWORD "pw-MARKER-7f3a")
function(run_host_input input expected_status expected_output)
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${ARGN} INPUT_FILE "${input}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "${expected_status}")
    string(STRIP "${EMULATOR} ${HOST}" program)
    message(FATAL_ERROR "hostcli ${ARGN}: status ${status}, expected ${expected_status} (run as ${program})\n${out}${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "${expected_output}")
    message(FATAL_ERROR "hostcli ${ARGN}: output does not match '${expected_output}':\n${out}${err}")
  endif()
  # Under Wine, a block freed into another C run-time's heap (HEAP_WARNING, given on Windows).
  if(HEAP_WARNING AND err MATCHES "${HEAP_WARNING}")
    message(FATAL_ERROR "hostcli ${ARGN}: heap warning:\n${err}")
  endif()
  string(FIND "${out}${err}" "${PASSWORD}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "hostcli ${ARGN}: printed the password:\n${out}${err}")
  endif()
endfunction()
file(WRITE "${WORK}/no-input" "")
function(run_host expected_status expected_output)
  run_host_input("${WORK}/no-input" ${expected_status} "${expected_output}" ${ARGN})
endfunction()

run_host(0 "pluginName \"autoLogon\".*kind 1 \\(RPC commands\\), 4 rows of 48 bytes.*\"ghi.guest.autologon.requirements\".*\"ghi.guest.autologon.set\".*\"ghi.guest.autologon.query\".*\"ghi.guest.autologon.clear\".*kind 2 \\(signals\\), 1 rows of 24 bytes.*\"hvk_capabilities\" handler \\+0x[0-9a-f]+, host field zero"
  "${PLUGIN}" describe)
run_host(0 "hvk_capabilities\\(1\\): 1 records of 24 bytes\n  kind 2, capabilityName null, capabilityNumber 25, capabilityValue 1\nlog: \\(none\\)"
  "${PLUGIN}" capabilities 1)
run_host(0 "capabilityValue 0" "${PLUGIN}" capabilities 0)
run_host(1 "no such readable file" "${WORK_PREFIX}${WORK}/missing-plugin.so" describe)
file(WRITE "${WORK}/not-a-plugin.so" "this is text, not a shared object\n")
run_host(1 "cannot load plug-in" "${WORK_PREFIX}${WORK}/not-a-plugin.so" describe)
run_host(1 "is no plug-in: it has no HalvikOnLoad export" "${NOT_A_PLUGIN}" describe)
run_host(2 "usage: hostcli" "${PLUGIN}")
run_host(2 "usage: hostcli" "${PLUGIN}" capabilities)
run_host(2 "takes a number" "${PLUGIN}" capabilities on)
# Only a Windows DLL has ordinals.
if(ORDINAL)
  run_host(0 "HalvikOnLoad found by ordinal 1.*pluginName \"autoLogon\"" --by-ordinal "${PLUGIN}" describe)
  # The DLL's version resource, read back through the version API, and one C run-time for both.
  string(REPLACE "." "\\." version "${VERSION}")
  # The symbol-store keys: the time stamp in 8 digits, the PDB's GUID in 32, each with a count.
  string(REPEAT "[0-9A-F]" 8 hex8)
  string(REPEAT "[0-9A-F]" 32 hex32)
  run_host(0 "version resource:\n  FileDescription +\"Automatic logon commands for the guest host service\"\n  FileVersion +\"${version}\"\n  InternalName +\"autoLogon\"\n  LegalCopyright +\"Copyright The autoLogon authors\\. Licensed under the Apache License, Version 2\\.0\\.\"\n  OriginalFilename +\"autoLogon.dll\"\n  ProductName +\"autoLogon\"\n  ProductVersion +\"${version}\"\nsymbols: autoLogon.pdb; symbol store keys autoLogon.dll/${hex8}[0-9a-f]+ and autoLogon.pdb/${hex32}[0-9a-f]+\nC run-time: plug-in ${CRT} \\(free from [^)]+\\), host library [^\n]*halvik.dll: ${CRT} \\(malloc from [^)]+\\)\nlog:"
    "${PLUGIN}" describe)
else()
  run_host(1 "no HalvikOnLoad export at ordinal 1" --by-ordinal "${PLUGIN}" describe)
endif()

run_host(0 "ghi.guest.autologon.requirements: TRUE, encoded bytes, owned by the host \\(12 bytes\\)\n  hex:  00 00 00 01  00 00 00 01  00 00 00 01\n  decoded: version 1, body present, requirementFlag TRUE\nlog:\n  \\[debug\\] AutologonGetRequirements: Enter.\n  \\[debug\\] AutologonGetRequirements: Exit.\n"
  "${PLUGIN}" requirements)
if(ORDINAL)
  run_host(0 "ghi.guest.autologon.query: TRUE, encoded bytes.*decoded: version 1, body present, enabled (TRUE|FALSE), userName"
    "${PLUGIN}" query)
  run_host(2 "--registry works with the emulated registry" --registry "${WORK}/any.reg" "${PLUGIN}" query)
else()
  file(WRITE "${WORK}/winlogon.reg" "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
    "\"AutoAdminLogon\"=\"1\"\n\"DefaultUserName\"=\"alice\"\n")
  run_host(0 "decoded: version 1, body present, enabled TRUE, userName \"alice\"\n.*Winlogon:\n  AutoAdminLogon +REG_SZ \"1\" \\(4 bytes\\)\n  DefaultUserName +REG_SZ \"alice\" \\(12 bytes\\)"
    --registry "${WORK}/winlogon.reg" "${PLUGIN}" query)
  # Commands that change nothing leave the file byte for byte as it was, and a missing one missing.
  file(SHA256 "${WORK}/winlogon.reg" before)
  foreach(command IN ITEMS describe "capabilities;1" requirements query)
    run_host(0 "registered|descriptor" --registry "${WORK}/winlogon.reg" "${PLUGIN}" ${command})
    file(SHA256 "${WORK}/winlogon.reg" after)
    if(NOT after STREQUAL before)
      message(FATAL_ERROR "${command} rewrote winlogon.reg")
    endif()
    file(REMOVE "${WORK}/absent.reg")
    run_host(0 "registered|descriptor" --registry "${WORK}/absent.reg" "${PLUGIN}" ${command})
    if(EXISTS "${WORK}/absent.reg")
      message(FATAL_ERROR "${command} wrote absent.reg")
    endif()
  endforeach()
  # A clear-text DefaultPassword that another tool left in the registry is shown present, never read out.
  file(WRITE "${WORK}/clear-text.reg" "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
    "\"DefaultPassword\"=\"${PASSWORD}\"\n")
  run_host(0 "DefaultPassword +present, 30 bytes, not shown" --registry "${WORK}/clear-text.reg" "${PLUGIN}" query)
  # An unpaired surrogate in a REG_SZ shows as U+FFFD, not as bytes that no UTF-8 reader takes.
  file(WRITE "${WORK}/lone-surrogate.reg" "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
    "\"DefaultDomainName\"=hex(1):41,00,00,d8,42,00,00,00\n")
  run_host(0 "DefaultDomainName +REG_SZ \"A�B\" \\(8 bytes\\)" --registry "${WORK}/lone-surrogate.reg" "${PLUGIN}" query)
  file(WRITE "${WORK}/broken.reg" "not a registry file\n")
  run_host(2 "line 1" --registry "${WORK}/broken.reg" "${PLUGIN}" query)
endif()

# set, clear and session. Only the first line of a password file counts, without its line end.
file(WRITE "${WORK}/password.txt" "${PASSWORD}\nsecond line\n")
file(WRITE "${WORK}/password-crlf.txt" "${PASSWORD}\r\n")
file(WRITE "${WORK}/password-stdin.txt" "${PASSWORD}\n")
string(REPEAT "x" 256 longest)
file(WRITE "${WORK}/password-256.txt" "${longest}\n")
file(WRITE "${WORK}/password-257.txt" "${PASSWORD}${longest}\n")
set(password_file "${WORK_PREFIX}${WORK}/password.txt")
set(stdin "${WORK}/password-stdin.txt")

# A password is never taken from the command line, and a refusal never repeats it.
run_host_input("${stdin}" 2 "never taken from the command line.*usage: hostcli"
  "${PLUGIN}" set alice --password "${PASSWORD}")
run_host_input("${stdin}" 2 "never taken from the command line" "${PLUGIN}" set "--password=${PASSWORD}" alice)
run_host_input("${stdin}" 2 "usage: hostcli" "${PLUGIN}" set alice "${PASSWORD}")
run_host_input("${stdin}" 2 "usage: hostcli" "${PLUGIN}" session alice "${PASSWORD}")
run_host_input("${stdin}" 2 "usage: hostcli" "${PLUGIN}" set)
run_host_input("${stdin}" 2 "usage: hostcli" "${PLUGIN}" clear alice)
run_host(2 "cannot open the password file .*missing-password.txt"
  "${PLUGIN}" set alice --password-file "${WORK_PREFIX}${WORK}/missing-password.txt")
run_host(2 "no password in standard input" "${PLUGIN}" set alice)
run_host(2 "the password is longer than 256 bytes"
  "${PLUGIN}" set alice --password-file "${WORK_PREFIX}${WORK}/password-257.txt")
run_host_input("${WORK}/password-257.txt" 2 "the password is longer than 256 bytes" "${PLUGIN}" set alice)
run_host_input("${stdin}" 2 "the user name is longer than 256 bytes" "${PLUGIN}" set "u${longest}")

if(ORDINAL)
  # Wine's LSA refuses the store: the registry is written, the set fails at its last step.
  run_host(1 "ghi.guest.autologon.set: FALSE, error text.*text: \"Failed to set autologon password.\".*DefaultUserName +REG_SZ \"alice\""
    "${PLUGIN}" set alice --password-file "${password_file}")
  run_host_input("${stdin}" 1 "set: FALSE.*\"Failed to set autologon password.\".*DefaultUserName +REG_SZ \"bob\".*DefaultDomainName +REG_SZ \"CORP\""
    "${PLUGIN}" set "CORP\\bob")
  run_host(0 "ghi.guest.autologon.clear: TRUE, static text \\(0 bytes\\).*AutoAdminLogon +REG_SZ \"0\"" "${PLUGIN}" clear)
  # Every step still runs and reports.
  run_host_input("${stdin}" 1 "== step 1 of 4: set alice ==\nghi.guest.autologon.set: FALSE.*Failed to set autologon password.*== step 2 of 4: query ==\n.*enabled TRUE, userName \"alice\".*== step 3 of 4: clear ==\nghi.guest.autologon.clear: TRUE.*== step 4 of 4: query ==\n.*enabled FALSE, userName \"alice\""
    "${PLUGIN}" session alice)
else()
  set(alice_set "ghi.guest.autologon.set: TRUE, static text \\(0 bytes\\).*Winlogon:\n  AutoAdminLogon +REG_SZ \"1\" .*\n  DefaultUserName +REG_SZ \"alice\" .*\n  DefaultDomainName +REG_SZ \"\" .*\n  LSA secret DefaultPassword: present, 28 bytes\n")
  run_host(0 "${alice_set}" "${PLUGIN}" set alice --password-file "${password_file}")
  run_host(0 "${alice_set}" "${PLUGIN}" set --password-file "${WORK}/password-crlf.txt" alice)
  run_host_input("${stdin}" 0 "${alice_set}" "${PLUGIN}" set alice)
  run_host_input("${stdin}" 0 "DefaultUserName +REG_SZ \"bob\" .*DefaultDomainName +REG_SZ \"CORP\" .*present, 28 bytes"
    "${PLUGIN}" set "CORP\\bob")
  run_host(0 "LSA secret DefaultPassword: present, 512 bytes"
    "${PLUGIN}" set alice --password-file "${WORK}/password-256.txt")
  # A clear keeps the user name that a set saved in the registry file.
  file(REMOVE "${WORK}/session.reg")
  run_host_input("${stdin}" 0 "set: TRUE" --registry "${WORK}/session.reg" "${PLUGIN}" set alice)
  run_host(0 "ghi.guest.autologon.clear: TRUE, static text \\(0 bytes\\).*Winlogon:\n  AutoAdminLogon +REG_SZ \"0\" .*\n  DefaultUserName +REG_SZ \"alice\" .*LSA secret DefaultPassword: absent\n"
    --registry "${WORK}/session.reg" "${PLUGIN}" clear)
  run_host(0 "enabled FALSE, userName \"alice\"" --registry "${WORK}/session.reg" "${PLUGIN}" query)
  # A session saves what its last step left.
  file(REMOVE "${WORK}/session.reg")
  run_host_input("${stdin}" 0 "step 4 of 4" --registry "${WORK}/session.reg" "${PLUGIN}" session bob)
  run_host(0 "enabled FALSE, userName \"bob\"" --registry "${WORK}/session.reg" "${PLUGIN}" query)
  # The saved file is in regedit's form (UTF-16LE after FF FE, CRLF), its keys in the case the
  # loaded file gave them.
  file(WRITE "${WORK}/case.reg" "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\winlogon]\n"
    "\"Shell\"=\"explorer.exe\"\n")
  run_host_input("${stdin}" 0 "set: TRUE" --registry "${WORK}/case.reg" "${PLUGIN}" set alice)
  string(CONCAT saved "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\winlogon]\r\n"
    "\"AutoAdminLogon\"=\"1\"\r\n\"DefaultDomainName\"=\"\"\r\n\"DefaultUserName\"=\"alice\"\r\n"
    "\"Shell\"=\"explorer.exe\"\r\n\r\n")
  string(HEX "${saved}" expected)
  string(REGEX REPLACE "(..)" "\\100" expected "${expected}")
  string(PREPEND expected "fffe")
  file(READ "${WORK}/case.reg" written HEX)
  if(NOT written STREQUAL expected)
    message(FATAL_ERROR "set saved case.reg as\n${written}\nnot as\n${expected}")
  endif()
  # The secret lives in memory: only a session shows it set, then removed.
  run_host_input("${stdin}" 0 "== step 1 of 4: set alice ==\n${alice_set}\n== step 2 of 4: query ==\n.*enabled TRUE, userName \"alice\".*present, 28 bytes\n\n== step 3 of 4: clear ==\nghi.guest.autologon.clear: TRUE.*AutoAdminLogon +REG_SZ \"0\".*LSA secret DefaultPassword: absent\n\n== step 4 of 4: query ==\n.*decoded: version 1, body present, enabled FALSE, userName \"alice\"\n.*LSA secret DefaultPassword: absent\n$"
    "${PLUGIN}" session alice)
endif()
