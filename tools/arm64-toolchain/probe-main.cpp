// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Calls the probe DLL's export: exit status 0 when the code came back through the exception.
#include <cstdio>

extern "C" __declspec(dllimport) int ProbeThrowAndCatch(int code);

int main() {
   int got = ProbeThrowAndCatch(42);
   std::printf("caught=%d\n", got);
   return got == 42 ? 0 : 1;
}
