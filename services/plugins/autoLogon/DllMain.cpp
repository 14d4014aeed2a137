// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The DLL's load entry: no static initialisation of the plug-in's own, and no per-thread
// notifications, since the plug-in keeps no per-thread state.
#include "Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
   if (reason == DLL_PROCESS_ATTACH) {
      DisableThreadLibraryCalls(instance);
   }
   return TRUE;
}
