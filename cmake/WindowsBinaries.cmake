# The Windows C run-time is the host library's: the plug-in frees what halvik.dll allocates, so
# both, and every program that loads them here, link the same one. Debian's mingw-w64 defaults
# to msvcrt.dll; for ucrt the headers are told (_UCRT), and the driver's own -lmsvcrt finds a
# libmsvcrt.a of ours first that links libucrt.a, which reaches ucrtbase.dll through the
# api-ms-win-crt-*.dll sets.
# GLib keeps msvcrt: only GLib frees GLib's memory.
set(AUTOLOGON_CRT msvcrt CACHE STRING "The Windows C run-time: msvcrt or ucrt (that of the host's halvik.dll)")
set_property(CACHE AUTOLOGON_CRT PROPERTY STRINGS msvcrt ucrt)
if(NOT AUTOLOGON_CRT MATCHES "^(msvcrt|ucrt)$")
  message(FATAL_ERROR "AUTOLOGON_CRT is '${AUTOLOGON_CRT}': choose msvcrt or ucrt")
endif()

# With ucrt the headers' mbstate_t is not the one the prebuilt C++ run-time was compiled with,
# so the Windows code uses C stdio, never the C++ file streams or codecvt.

# ld reads a library that is no archive as a linker script: this one stands for msvcrt's.
set(AUTOLOGON_UCRT_LINK_OPTIONS -L${CMAKE_BINARY_DIR}/ucrt-lib)
file(WRITE ${CMAKE_BINARY_DIR}/ucrt-lib/libmsvcrt.a "INPUT(-lucrt)\n")
if(AUTOLOGON_CRT STREQUAL "ucrt")
  add_compile_definitions(_UCRT)
  add_link_options(${AUTOLOGON_UCRT_LINK_OPTIONS})
endif()

# The same source gives the same bytes: no link time in the image, no build path in what the
# compiler writes (the DWARF file's checksum is in the DLL's debug link).
add_link_options(LINKER:--no-insert-timestamp)
# The last map that matches wins: sources read relative to the source root, the build folder as ".".
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
