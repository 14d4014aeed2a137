// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The printf-style formatter behind Debug and Log, reading what it reads as the Windows C
// run-time does. What it reads, and who writes it:
//  - %s, and %S as a NUL-terminated UTF-16 string (an unpaired surrogate as U+FFFD): the
//    plug-in's function, key and value names. A null string prints "(null)", as on Windows.
//  - %lx, %#lx and %lu as 32-bit numbers (Windows is LLP64), and %u and %x: the plug-in's Win32
//    codes, NTSTATUS values, types and sizes. '#' puts "0x" before a number that is not zero.
//  - %%: a percent sign.
// Nothing writes a width, a precision, another flag or length, or another conversion (%d, %c,
// %i, %o, %X, %p ...): such a directive is copied as it stands and takes no argument.
#pragma once

#include <stdarg.h>

#include <string>

namespace halvik {

// Formats one line. May throw std::bad_alloc.
std::string FormatHostLine(const char *format, va_list args);

} // namespace halvik
