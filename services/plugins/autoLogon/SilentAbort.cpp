// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// libc++abi ends the process through abort_message on what it cannot go on from (a terminate
// handler that returned, a pure virtual call, a rethrow with no exception), printing the text
// to stderr first: that alone would link the C run-time's stdio into the DLL, for a host that
// may have no console. The process ends the same way without the text, as LeanRuntime.cpp's
// terminate handler has it with libstdc++.
#include <cstdlib>

extern "C" [[noreturn]] void abort_message(const char * /*format*/, ...) {
   std::abort();
}
