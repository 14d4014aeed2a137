/* The Win32 API as the plug-in uses it: Windows' own headers in the DLL, the Win32 subset in the
 * native build. The plug-in works in 16-bit code units on both. */
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <ntsecapi.h>
#define WIDE(text) L##text
#else
#include <win32subset/win32.h>
#define WIDE(text) u##text
#endif

#include <string>

/* A wide string: UTF-16 code units with a length. */
using WString = std::basic_string<WCHAR>;
