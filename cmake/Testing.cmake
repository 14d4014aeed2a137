# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# How a table of cases names and prints its rows, for every GoogleTest program with tables: one
# header (tests/tables/CaseTable.h), never linked by the plug-in.
if(BUILD_TESTING)
  add_library(case_table INTERFACE)
  target_include_directories(case_table INTERFACE ${PROJECT_SOURCE_DIR}/tests/tables)
  target_link_libraries(case_table INTERFACE GTest::gtest)
  # The tables are written in C++20, so whatever links them is; the code under test stays C++17.
  target_compile_features(case_table INTERFACE cxx_std_20)
endif()

# A GoogleTest program becomes CTest tests: natively one per case; in the Windows build one per
# program, run under Wine in the prefix that the wine.prefix fixture makes fresh for each run.
function(autologon_add_gtest target prefix)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    add_test(NAME ${prefix}all COMMAND ${target})
    autologon_under_wine(${prefix}all)
    # A program that a dead Wine server ends early can still exit 0: the run passes on GoogleTest's
    # own last line alone (CTest then reads no exit status), and fails on a failed case.
    set_tests_properties(${prefix}all PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?\\."
      FAIL_REGULAR_EXPRESSION "${AUTOLOGON_HEAP_WARNING};\\[  FAILED  \\]")
  else()
    gtest_discover_tests(${target} TEST_PREFIX ${prefix} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# Wine reports a block freed into a heap that is not its own, as when two C run-times meet: any
# such line fails the test.
set(AUTOLOGON_WINEDEBUG "-all,err+heap,warn+heap")
set(AUTOLOGON_HEAP_WARNING "(err|warn):heap")
function(autologon_under_wine test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=${AUTOLOGON_WINEDEBUG}"
    FAIL_REGULAR_EXPRESSION "${AUTOLOGON_HEAP_WARNING}")
endfunction()

if(CMAKE_CROSSCOMPILING AND WIN32 AND BUILD_TESTING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64)$")
  # ARM64 programs run under arm64 Wine in the ARM64 root (tools/wine-run-arm64.sh), which makes the
  # fresh prefix and keeps its server up, for the same reason as --keep-server below.
  add_test(NAME wine.prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run-arm64.sh --start)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  add_test(NAME wine.stop COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run-arm64.sh --stop)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
elseif(CMAKE_CROSSCOMPILING AND WIN32 AND BUILD_TESTING)
  add_test(NAME wine.prefix
    COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh ${CMAKE_BINARY_DIR}/wineprefix --keep-server)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine)
  add_test(NAME wine.stop COMMAND /usr/lib/wine/wineserver64 -k)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endif()
