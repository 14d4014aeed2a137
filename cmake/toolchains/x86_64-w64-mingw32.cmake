# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# 64-bit Windows, built by clang and lld against Debian's mingw-w64 headers, C run-time import
# libraries, libstdc++ and libgcc (the win32 thread model, which needs no winpthread DLL).
# Programs built here run under Debian's wine64 (tools/wine-run.sh), also as CTest's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER llvm-windres-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# lld, through the clang driver (mingw's g++ would silently keep GNU ld). No compiler run-time
# DLLs of our own: libgcc and libstdc++ go into each binary.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -static-libgcc -static-libstdc++")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run.sh)

# The clang driver hands LIBRARY_PATH to the linker, which records its command line in the PDB:
# the builder's environment stays out of it.
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER env -u LIBRARY_PATH)
endforeach()
