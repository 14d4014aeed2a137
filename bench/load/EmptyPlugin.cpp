// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The least a plug-in can be: HalvikOnLoad hands over a descriptor that registers nothing, and
// the binary imports nothing of the host's. What loading it costs is the floor that the
// cold-load benchmark sets autoLogon beside.
#ifdef _WIN32
#include <windows.h>
#endif

#include "halvik/plugin.h"

namespace {

PluginDescriptor gDescriptor = {"empty", nullptr, {}};

} // namespace

extern "C" PluginDescriptor *HalvikOnLoad(void * /*hostContext*/) {
   return &gDescriptor;
}

#ifdef _WIN32
// The DLL's entry itself, with no C run-time start-up behind it: the floor has none to run.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
   return TRUE;
}
#endif
