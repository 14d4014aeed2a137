// The printf-style formatter behind Debug and Log, with the Windows C run-time's rules.
#pragma once

#include <stdarg.h>

#include <string>

namespace halvik {

// Formats one line. Unknown directives are copied as they stand and take no argument.
// May throw std::bad_alloc.
std::string FormatHostLine(const char *format, va_list args);

} // namespace halvik
