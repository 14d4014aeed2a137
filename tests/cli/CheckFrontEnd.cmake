cmake_minimum_required(VERSION 3.25)
# The front end: what people see, and a clear refusal with a non-zero status for anything
# that is not a plug-in.
function(run_host expected_status expected_output)
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "${expected_status}")
    message(FATAL_ERROR "halvik-host ${ARGN}: status ${status}, expected ${expected_status}\n${out}${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "${expected_output}")
    message(FATAL_ERROR "halvik-host ${ARGN}: output does not match '${expected_output}':\n${out}${err}")
  endif()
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
run_host(2 "usage: halvik-host" "${PLUGIN}")
run_host(2 "usage: halvik-host" "${PLUGIN}" capabilities)
run_host(2 "takes a number" "${PLUGIN}" capabilities on)
# Only a Windows DLL has ordinals.
if(ORDINAL)
  run_host(0 "HalvikOnLoad found by ordinal 1.*pluginName \"autoLogon\"" --by-ordinal "${PLUGIN}" describe)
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
  file(WRITE "${WORK}/broken.reg" "not a registry file\n")
  run_host(2 "line 1" --registry "${WORK}/broken.reg" "${PLUGIN}" query)
endif()
