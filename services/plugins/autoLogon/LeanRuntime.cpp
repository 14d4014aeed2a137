// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The DLL links the C++ run-time statically; these replace the parts of it whose defaults would
// pull most of the library in. libstdc++'s default terminate handler prints the escaping
// exception's demangled type (the whole demangler), and its helpers that throw the standard
// exceptions carry every exception class with its strings. Nothing may escape to the host, and
// a string that cannot grow has run out of memory, which the plug-in handles as std::bad_alloc.
#include <cstdlib>
#include <new>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
   std::abort();
}

} // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() {
   throw std::bad_alloc();
}

void __throw_bad_array_new_length() {
   throw std::bad_alloc();
}

void __throw_length_error(const char * /*what*/) {
   throw std::bad_alloc();
}

// A null text or a position past the end: the plug-in's code never asks for either.
void __throw_logic_error(const char * /*what*/) {
   std::abort();
}

void __throw_out_of_range_fmt(const char * /*format*/, ...) {
   std::abort();
}

} // namespace std
