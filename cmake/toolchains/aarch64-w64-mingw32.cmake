# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM Windows, built by clang and lld over the prefix that tools/build-arm64-toolchain.sh
# builds from Debian's sources: mingw-w64's headers and import libraries on the Universal CRT,
# compiler-rt's builtins, and static libc++, libc++abi and libunwind (no ARM64 mingw gcc exists,
# so there is no libgcc or libstdc++). Programs built here run under arm64 Wine in the ARM64 root
# (tools/wine-run-arm64.sh), also as CTest's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)

set(triple aarch64-w64-mingw32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER llvm-windres-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run-arm64.sh)

# Built once, as the user, from the sources tools/setup.sh fetched; the try_compile projects that
# CMake makes read the same prefix.
include(${CMAKE_CURRENT_LIST_DIR}/../CachedPrefix.cmake)
autologon_cached_prefix(AUTOLOGON_ARM64_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/../../tools/build-arm64-toolchain.sh
  "ARM64 toolchain" windows-arm64
  "mingw-w64, compiler-rt and libc++ for aarch64-w64-mingw32, built from Debian's sources")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AUTOLOGON_ARM64_TOOLCHAIN)
# Reached through a link in the build folder, as GLib is (cmake/Dependencies.cmake), and named by
# a path relative to it, where the compiler and the linker run: what they write (the PDB's paths
# of libc++'s headers and of the archives it links among it) then names neither the cache folder
# in the builder's home nor the build folder.
set(prefix ${CMAKE_BINARY_DIR}/arm64-toolchain)
file(CREATE_LINK "${AUTOLOGON_ARM64_TOOLCHAIN}" "${prefix}" SYMBOLIC)

# The resource folder holds compiler-rt's builtins for the target beside clang-19's headers.
set(CMAKE_C_FLAGS_INIT "--sysroot=arm64-toolchain -resource-dir=arm64-toolchain/lib/clang/19")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -stdlib=libc++")
# llvm-windres takes the machine from its name's prefix, else the build machine's, and
# preprocesses without the sysroot unless told.
set(CMAKE_RC_FLAGS_INIT "--target=${triple} --preprocessor-arg=--sysroot=${prefix}")
# The C++ run-time comes from LLVM: the plug-in's replacements for libstdc++'s parts do not apply.
set(AUTOLOGON_CXX_RUNTIME libc++)

set(CMAKE_FIND_ROOT_PATH ${prefix}/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# lld, compiler-rt's builtins and LLVM's unwinder, and no compiler run-time DLLs: libc++,
# libc++abi and libunwind go into each binary.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-fuse-ld=lld --rtlib=compiler-rt --unwindlib=libunwind -static-libgcc -static-libstdc++")
endforeach()

# The clang driver hands LIBRARY_PATH to the linker, which records its command line in the PDB:
# the builder's environment stays out of it.
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER env -u LIBRARY_PATH)
endforeach()
