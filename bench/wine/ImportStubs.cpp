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

// The cast is needed because NTSTATUS is a signed 32-bit type: 0xC0000034 becomes negative, which
// NT_SUCCESS reads as failure.
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);

HKEY FakeKey() {
   // Only has to be non-null. No stub looks at its key argument, so the value is never used as a
   // handle while all the registry imports are replaced together.
   return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1000));
}

LONG WINAPI StubRegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY result) {
   *result = FakeKey();
   return ERROR_SUCCESS;
}

// What query finds: an enabled logon of the benchmarks' user.
LONG WINAPI StubRegQueryValueExW(HKEY, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
   // Both strings are static, so only the first call builds them and later calls in a timed loop
   // do not pay for it.
   static const std::wstring enabled = L"1";
   // Widens the narrow kUser char by char. The range stops before the array's own NUL, since
   // c_str() adds one again.
   static const std::wstring user(kUser, kUser + sizeof(kUser) - 1);
   // Every name but AutoAdminLogon gets the user, so a query for any other value succeeds too.
   const std::wstring &text = std::wcscmp(name, L"AutoAdminLogon") == 0 ? enabled : user;
   // Counts bytes with the terminator: L"1" gives (1 + 1) * 2 = 4 with Windows' two-byte wchar_t.
   const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
   if (type != nullptr) {
      *type = REG_SZ;
   }
   // With null data the call only asks for the size: the copy is skipped, and size, which must not
   // be null, still receives the byte count.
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
   // Zero is STATUS_SUCCESS, so the caller goes on to the store with the made-up handle, which the
   // other two LSA stubs ignore.
   return 0;
}

// Wine's answer to every store.
NTSTATUS NTAPI StubLsaStorePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING) {
   return kStatusObjectNameNotFound;
}

NTSTATUS NTAPI StubLsaClose(LSA_HANDLE) {
   return 0;
}

// Variadic, so one function can replace both Debug and Log. The caller still evaluates its
// arguments, and that cost stays in the figures.
void StubLog(const char *, ...) {}

} // namespace

ImportStubs::ImportStubs(const void *plugin, Stubs stubs) {
   if (stubs == Stubs::None) {
      return;
   }
   using testsupport::FunctionAddress;
   testsupport::PatchImports(plugin, "ADVAPI32.dll",
                             {
                                 {"RegOpenKeyExW", FunctionAddress(&StubRegOpenKeyExW)},
                                 {"RegQueryValueExW", FunctionAddress(&StubRegQueryValueExW)},
                                 {"RegSetValueExW", FunctionAddress(&StubRegSetValueExW)},
                                 {"RegDeleteValueW", FunctionAddress(&StubRegDeleteValueW)},
                                 {"RegCloseKey", FunctionAddress(&StubRegCloseKey)},
                                 {"LsaOpenPolicy", FunctionAddress(&StubLsaOpenPolicy)},
                                 {"LsaStorePrivateData", FunctionAddress(&StubLsaStorePrivateData)},
                                 {"LsaClose", FunctionAddress(&StubLsaClose)},
                             },
                             patches_);
   // Adds to the Win32 stubs above rather than replacing them, so the gap between the two cases is
   // the cost of logging.
   if (stubs == Stubs::Win32AndLogging) {
      testsupport::PatchImports(plugin, "halvik.dll",
                                {{"Debug", FunctionAddress(&StubLog)}, {"Log", FunctionAddress(&StubLog)}},
                                patches_);
   }
}

// With Stubs::None there are no patches and the answer is true; otherwise a single patch that did
// not apply makes it false.
bool ImportStubs::Complete() const {
   for (const auto &patch : patches_) {
      if (!patch->Applied()) {
         return false;
      }
   }
   return true;
}

} // namespace bench
