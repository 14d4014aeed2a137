// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* The Win32 API as the plug-in uses it: Windows' own headers in the DLL, the Win32 subset in the
 * native build. The plug-in works in 16-bit code units on both. */
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <ntsecapi.h>
#define WIDE(text) L##text
#else
#include <win32/win32.h>
#define WIDE(text) u##text
#endif

#include <string>

/* A wide string: UTF-16 code units with a length. Traits of its own make the compiler
 * instantiate the few members the plug-in uses, rather than link the C++ library's whole
 * prebuilt wide string into the DLL. */
struct WCharTraits : std::char_traits<WCHAR> {};
using WString = std::basic_string<WCHAR, WCharTraits>;
