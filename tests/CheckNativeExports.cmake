# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The native plug-in exports HalvikOnLoad and nothing else, and takes the host library and the
# Win32 subset from shared libraries of their own.
execute_process(COMMAND nm -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "HalvikOnLoad")
  message(FATAL_ERROR "exported symbols are '${names}', expected only HalvikOnLoad")
endif()

execute_process(COMMAND readelf -d "${PLUGIN}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
foreach(library libhalvik.so libadvapi32.so)
  if(NOT dynamic MATCHES "NEEDED[^\n]*\\[${library}\\]")
    message(FATAL_ERROR "${PLUGIN} does not take ${library} as a shared library:\n${dynamic}")
  endif()
endforeach()
message(STATUS "exports: ${names}")
