# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# The Windows C run-time is the host library's: the plug-in frees what halvik.dll allocates, so
# both, and every program that loads them here, link the same one. Debian's mingw-w64 defaults
# to msvcrt.dll; for ucrt the headers are told (_UCRT), and -lucrt links libucrt.a, which reaches
# ucrtbase.dll through the api-ms-win-crt-*.dll sets: the clang driver then leaves out its own
# -lmsvcrt.
# GLib keeps msvcrt: only GLib frees GLib's memory.
set(AUTOLOGON_CRT msvcrt CACHE STRING "The Windows C run-time: msvcrt or ucrt (that of the host's halvik.dll)")
set_property(CACHE AUTOLOGON_CRT PROPERTY STRINGS msvcrt ucrt)
if(NOT AUTOLOGON_CRT MATCHES "^(msvcrt|ucrt)$")
  message(FATAL_ERROR "AUTOLOGON_CRT is '${AUTOLOGON_CRT}': choose msvcrt or ucrt")
endif()
# The ARM64 prefix's libraries, libc++ among them, are built for the UCRT, which is also what
# its libmsvcrt.a names: an msvcrt build would silently be a UCRT one.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64" AND NOT AUTOLOGON_CRT STREQUAL "ucrt")
  message(FATAL_ERROR "AUTOLOGON_CRT is '${AUTOLOGON_CRT}': the ARM64 build is ucrt only")
endif()

# The C++ run-time linked into every Windows binary: libstdc++ and libgcc from mingw-w64 (x64),
# unless the toolchain file names LLVM's libc++ (ARM64).
if(NOT AUTOLOGON_CXX_RUNTIME)
  set(AUTOLOGON_CXX_RUNTIME libstdc++)
endif()

# With ucrt the headers' mbstate_t is not the one the prebuilt C++ run-time was compiled with,
# so the Windows code uses C stdio, never the C++ file streams or codecvt.
set(AUTOLOGON_UCRT_LINK_OPTIONS -lucrt)
if(AUTOLOGON_CRT STREQUAL "ucrt")
  add_compile_definitions(_UCRT)
  add_link_options(${AUTOLOGON_UCRT_LINK_OPTIONS})
endif()

# The same source gives the same bytes: the image's time stamp is a hash of its contents (so the
# two run-times' images differ in their symbol-store keys), and no build path is in what the
# compiler or the linker writes.
add_link_options(LINKER:--Xlink=-Brepro)
# The last map that matches wins: sources read relative to the source root, the build folder as ".".
# The compilation folder is "." too, so that CodeView's object names stay relative.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}=.
                    -fdebug-compilation-dir=.)
