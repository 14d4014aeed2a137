// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "ImportStubs.h"

#include <windows.h>

#include <ntsecapi.h>

#include <cstring>
#include <string>

#include "Inputs.h"

namespace bench {

namespace {

constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);

HKEY FakeKey() {
   return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1000));
}

LONG WINAPI StubRegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY result) {
   *result = FakeKey();
   return ERROR_SUCCESS;
}

// What query finds: an enabled logon of the benchmarks' user.
LONG WINAPI StubRegQueryValueExW(HKEY, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
   static const std::wstring enabled = L"1";
   static const std::wstring user(kUser, kUser + sizeof(kUser) - 1);
   const std::wstring &text = std::wcscmp(name, L"AutoAdminLogon") == 0 ? enabled : user;
   const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
   if (type != nullptr) {
      *type = REG_SZ;
   }
   if (data != nullptr) {
      if (*size < bytes) {
         return ERROR_MORE_DATA;
      }
      std::memcpy(data, text.c_str(), bytes);
   }
   *size = bytes;
   return ERROR_SUCCESS;
}

LONG WINAPI StubRegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE *, DWORD) {
   return ERROR_SUCCESS;
}

// Set deletes two values that are not there, as in the benchmarks' registry.
LONG WINAPI StubRegDeleteValueW(HKEY, LPCWSTR) {
   return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI StubRegCloseKey(HKEY) {
   return ERROR_SUCCESS;
}

NTSTATUS NTAPI StubLsaOpenPolicy(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK,
                                 PLSA_HANDLE handle) {
   *handle = reinterpret_cast<LSA_HANDLE>(static_cast<uintptr_t>(0x2000));
   return 0;
}

// Wine's answer to every store.
NTSTATUS NTAPI StubLsaStorePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING) {
   return kStatusObjectNameNotFound;
}

NTSTATUS NTAPI StubLsaClose(LSA_HANDLE) {
   return 0;
}

void StubLog(const char *, ...) {}

} // namespace

ImportStubs::ImportStubs(const void *plugin, Stubs stubs) {
   if (stubs == Stubs::None) {
      return;
   }
   const struct {
      const char *dll;
      const char *name;
      const void *stub;
   } routes[] = {
       {"ADVAPI32.dll", "RegOpenKeyExW", testsupport::FunctionAddress(&StubRegOpenKeyExW)},
       {"ADVAPI32.dll", "RegQueryValueExW", testsupport::FunctionAddress(&StubRegQueryValueExW)},
       {"ADVAPI32.dll", "RegSetValueExW", testsupport::FunctionAddress(&StubRegSetValueExW)},
       {"ADVAPI32.dll", "RegDeleteValueW", testsupport::FunctionAddress(&StubRegDeleteValueW)},
       {"ADVAPI32.dll", "RegCloseKey", testsupport::FunctionAddress(&StubRegCloseKey)},
       {"ADVAPI32.dll", "LsaOpenPolicy", testsupport::FunctionAddress(&StubLsaOpenPolicy)},
       {"ADVAPI32.dll", "LsaStorePrivateData", testsupport::FunctionAddress(&StubLsaStorePrivateData)},
       {"ADVAPI32.dll", "LsaClose", testsupport::FunctionAddress(&StubLsaClose)},
   };
   for (const auto &route : routes) {
      patches_.push_back(
          std::make_unique<testsupport::ImportPatch>(plugin, route.dll, route.name, route.stub));
   }
   if (stubs == Stubs::Win32AndLogging) {
      for (const char *name : {"Debug", "Log"}) {
         patches_.push_back(std::make_unique<testsupport::ImportPatch>(
             plugin, "halvik.dll", name, testsupport::FunctionAddress(&StubLog)));
      }
   }
}

bool ImportStubs::Complete() const {
   for (const auto &patch : patches_) {
      if (!patch->Applied()) {
         return false;
      }
   }
   return true;
}

} // namespace bench
