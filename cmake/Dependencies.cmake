# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
find_package(PkgConfig REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian ships no Windows GLib: tools/setup.sh fetches Debian's sources, and the script builds
  # them once, as the user, cached outside the tree. Configuring never installs anything.
  include(${CMAKE_CURRENT_LIST_DIR}/CachedPrefix.cmake)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
    autologon_cached_prefix(AUTOLOGON_WINDOWS_GLIB ${CMAKE_SOURCE_DIR}/tools/build-windows-glib.sh
      "GLib for ARM64 Windows" windows-arm64 "GLib built for Windows from Debian's sources" --arch arm64)
  else()
    autologon_cached_prefix(AUTOLOGON_WINDOWS_GLIB ${CMAKE_SOURCE_DIR}/tools/build-windows-glib.sh
      "GLib for Windows" windows "GLib built for Windows from Debian's sources")
  endif()
  # Reached through a link in the build folder, so that what the compiler and the linker write
  # names GLib by a path relative to it, not by the cache folder in the builder's home.
  file(CREATE_LINK "${AUTOLOGON_WINDOWS_GLIB}" "${CMAKE_BINARY_DIR}/glib" SYMBOLIC)
  set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_BINARY_DIR}/glib/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --define-prefix)
  list(APPEND CMAKE_FIND_ROOT_PATH "${CMAKE_BINARY_DIR}/glib")

  # Programs, the plug-in and the DLLs they need sit in one folder, where Windows finds them.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  file(GLOB glib_dlls "${AUTOLOGON_WINDOWS_GLIB}/bin/*.dll")
  file(COPY ${glib_dlls} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endif()

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    # Debian's googletest package ships its sources; build them with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(target gtest gmock)
      target_compile_options(${target} PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/gtest/win32-notification.h)
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
