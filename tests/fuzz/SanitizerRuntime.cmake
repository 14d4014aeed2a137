# Included after project() by the fuzz preset. The plug-in links with --no-undefined, which a
# static sanitizer run-time cannot satisfy in a shared object, so that build takes clang's shared
# run-time; clang records no path to it, so every binary gets one.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
  OUTPUT_VARIABLE autologon_sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE autologon_sanitizer_status)
if(NOT autologon_sanitizer_status EQUAL 0 OR NOT EXISTS "${autologon_sanitizer_runtime}")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-runtime-dir gave no run-time folder")
endif()
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,-rpath,${autologon_sanitizer_runtime}")
endforeach()
