// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "LsaRouting.h"

#include <windows.h>

namespace testsupport {

namespace {

win32::CallJournal gJournal;
win32::LsaStore gLsa(gJournal);
// The routed functions are plain imports, so what they tell goes through a global.
LsaObserver gObserver = nullptr;

// The store call is this function's argument, so it has finished, and written its journal entry,
// before the body runs. That makes the last entry the one for this call.
NTSTATUS Observed(NTSTATUS status) {
   if (gObserver != nullptr) {
      gObserver(gJournal.Entries().back());
   }
   return status;
}

// The plug-in calls through its import slot straight into this function, so the signature and
// calling convention must match the real LsaOpenPolicy.
NTSTATUS NTAPI RoutedLsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                   ACCESS_MASK access, PLSA_HANDLE handle) {
   return Observed(gLsa.OpenPolicy(system, attributes, access, handle));
}

NTSTATUS NTAPI RoutedLsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING name,
                                         PLSA_UNICODE_STRING data) {
   return Observed(gLsa.StorePrivateData(policy, name, data));
}

NTSTATUS NTAPI RoutedLsaClose(LSA_HANDLE handle) {
   return Observed(gLsa.Close(handle));
}

} // namespace

win32::LsaStore &InMemoryLsa() {
   return gLsa;
}

win32::CallJournal &InMemoryLsaJournal() {
   return gJournal;
}

const char *RouteLsaImports(const void *pluginBase, std::vector<std::unique_ptr<ImportPatch>> &patches,
                            LsaObserver observer) {
   // Set before the imports are patched, so the first routed call already reports to it. Each call
   // replaces the previous observer, and the default null silences it.
   gObserver = observer;
   return PatchImports(pluginBase, "ADVAPI32.dll",
                       {
                           {"LsaOpenPolicy", FunctionAddress(&RoutedLsaOpenPolicy)},
                           {"LsaStorePrivateData", FunctionAddress(&RoutedLsaStorePrivateData)},
                           {"LsaClose", FunctionAddress(&RoutedLsaClose)},
                       },
                       patches);
}

} // namespace testsupport
