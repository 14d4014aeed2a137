# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# The sanitizer builds, one cache variable for every target's compile and link:
#   address,undefined  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer, whose
#                      every finding stops the program
#   thread             ThreadSanitizer
#   fuzzer             libFuzzer's coverage with the first two, on clang's shared run-time
set(AUTOLOGON_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined, thread or fuzzer; empty for none")
set_property(CACHE AUTOLOGON_SANITIZE PROPERTY STRINGS "" "address,undefined" thread fuzzer)

if(AUTOLOGON_SANITIZE STREQUAL "")
  return()
endif()
if(WIN32)
  message(FATAL_ERROR "AUTOLOGON_SANITIZE is '${AUTOLOGON_SANITIZE}': the Windows build has no sanitizers")
endif()

if(AUTOLOGON_SANITIZE STREQUAL "address,undefined")
  set(autologon_sanitize_compile -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(autologon_sanitize_link ${autologon_sanitize_compile})
elseif(AUTOLOGON_SANITIZE STREQUAL "thread")
  set(autologon_sanitize_compile -fsanitize=thread -fno-omit-frame-pointer)
  set(autologon_sanitize_link ${autologon_sanitize_compile})
elseif(AUTOLOGON_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "AUTOLOGON_SANITIZE=fuzzer needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(autologon_sanitize_compile -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                                 -fno-omit-frame-pointer)
  # The plug-in links with --no-undefined, which a static sanitizer run-time cannot satisfy in a
  # shared object, so this build takes clang's shared run-time; clang records no path to it, so
  # every binary gets one.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
    OUTPUT_VARIABLE autologon_sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE autologon_sanitizer_status)
  if(NOT autologon_sanitizer_status EQUAL 0 OR NOT EXISTS "${autologon_sanitizer_runtime}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-runtime-dir gave no run-time folder")
  endif()
  set(autologon_sanitize_link -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                              -shared-libsan -Wl,-rpath,${autologon_sanitizer_runtime})
else()
  message(FATAL_ERROR "AUTOLOGON_SANITIZE is '${AUTOLOGON_SANITIZE}': choose address,undefined, thread or fuzzer")
endif()
add_compile_options(${autologon_sanitize_compile})
add_link_options(${autologon_sanitize_link})
