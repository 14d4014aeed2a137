// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// On Windows the plug-in calls the real advapi32. Its registry imports are routed through
// recording wrappers that forward to the real calls (or fail them on request), and the process's
// HKEY_LOCAL_MACHINE is redirected to a scratch key, so every case starts from a registry of
// its own and the machine's settings stay untouched. Its LSA imports go to the Win32 subset's
// in-memory policy unless a case asks for the system's. The wrappers serve one test thread.
#include <windows.h>

#include <cstring>
#include <optional>
#include <set>

#include <standin/nthcall.h>
#include <standin/utf.h>
#include <win32subset/journal.h>
#include <win32subset/lsastore.h>

#include "TestPlatform.h"

namespace testsupport {

namespace {

constexpr wchar_t kScratchPath[] = L"Software\\AutologonTests";
constexpr wchar_t kWinlogonSubkey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

HKEY gScratch = nullptr;
std::vector<Call> gJournal;
standin::NthCall<std::string> gFaults;
std::set<uint64_t> gOpen;
win32subset::CallJournal gLsaJournal;
win32subset::LsaStore gLsa(gLsaJournal);

std::string Narrow(const wchar_t *text) {
   std::string narrow;
   if (text != nullptr) {
      standin::AppendUtf8(narrow, text, wcslen(text));
   }
   return narrow;
}

// The tests' own names, always UTF-8.
std::wstring WideName(const std::string &text) {
   std::wstring wide;
   standin::Utf8ToWide(text, &wide);
   return wide;
}

uint64_t Id(const void *handle) {
   return reinterpret_cast<uintptr_t>(handle);
}

LONG Record(const char *function, std::string target, uint32_t access, LONG result, const void *handle) {
   gJournal.push_back({function, std::move(target), access, static_cast<uint32_t>(result), Id(handle), ""});
   return result;
}

// The in-memory policy journals each call itself; the journal here takes its last entry.
NTSTATUS RecordLsa(NTSTATUS status) {
   const win32subset::JournalEntry entry = gLsaJournal.Entries().back();
   gJournal.push_back({entry.function, entry.name, entry.access, entry.result, entry.handle, entry.detail});
   return status;
}

NTSTATUS NTAPI RoutedLsaOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                   ACCESS_MASK access, PLSA_HANDLE handle) {
   return RecordLsa(gLsa.OpenPolicy(system, attributes, access, handle));
}

NTSTATUS NTAPI RoutedLsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING name,
                                         PLSA_UNICODE_STRING data) {
   return RecordLsa(gLsa.StorePrivateData(policy, name, data));
}

NTSTATUS NTAPI RoutedLsaClose(LSA_HANDLE handle) {
   return RecordLsa(gLsa.Close(handle));
}

LONG WINAPI RecordedRegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY result) {
   std::string target = (root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\" : "?\\") + Narrow(path);
   if (const std::optional<int64_t> fault = gFaults.Count("RegOpenKeyExW")) {
      *result = nullptr;
      return Record("RegOpenKeyExW", target, access, static_cast<LONG>(*fault), nullptr);
   }
   LONG status = RegOpenKeyExW(root, path, options, access, result);
   if (status == ERROR_SUCCESS) {
      gOpen.insert(Id(*result));
   }
   return Record("RegOpenKeyExW", target, access, status, status == ERROR_SUCCESS ? *result : nullptr);
}

LONG WINAPI RecordedRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                     LPDWORD size) {
   const std::optional<int64_t> fault = gFaults.Count("RegQueryValueExW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegQueryValueExW(key, name, reserved, type, data, size);
   return Record("RegQueryValueExW", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data,
                                   DWORD size) {
   const std::optional<int64_t> fault = gFaults.Count("RegSetValueExW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegSetValueExW(key, name, reserved, type, data, size);
   return Record("RegSetValueExW", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegDeleteValueW(HKEY key, LPCWSTR name) {
   const std::optional<int64_t> fault = gFaults.Count("RegDeleteValueW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegDeleteValueW(key, name);
   return Record("RegDeleteValueW", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegCloseKey(HKEY key) {
   const std::optional<int64_t> fault = gFaults.Count("RegCloseKey");
   LONG status = fault ? static_cast<LONG>(*fault) : RegCloseKey(key);
   if (status == ERROR_SUCCESS) {
      gOpen.erase(Id(key));
   }
   return Record("RegCloseKey", "", 0, status, key);
}

template <typename Function>
const void *Address(Function function) {
   return reinterpret_cast<const void *>(function);
}

} // namespace

TestPlatform::TestPlatform(const void *pluginBase, Lsa lsa) {
   RegCreateKeyExW(HKEY_CURRENT_USER, kScratchPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gScratch,
                   nullptr);
   RegOverridePredefKey(HKEY_LOCAL_MACHINE, gScratch);
   const struct {
      const char *name;
      const void *replacement;
   } routes[] = {
       {"RegOpenKeyExW", Address(&RecordedRegOpenKeyExW)},
       {"RegQueryValueExW", Address(&RecordedRegQueryValueExW)},
       {"RegSetValueExW", Address(&RecordedRegSetValueExW)},
       {"RegDeleteValueW", Address(&RecordedRegDeleteValueW)},
       {"RegCloseKey", Address(&RecordedRegCloseKey)},
   };
   for (const auto &route : routes) {
      patches_.push_back(
          std::make_unique<ImportPatch>(pluginBase, "ADVAPI32.dll", route.name, route.replacement));
   }
   if (lsa == Lsa::InMemory) {
      patches_.push_back(std::make_unique<ImportPatch>(pluginBase, "ADVAPI32.dll", "LsaOpenPolicy",
                                                       Address(&RoutedLsaOpenPolicy)));
      patches_.push_back(std::make_unique<ImportPatch>(pluginBase, "ADVAPI32.dll", "LsaStorePrivateData",
                                                       Address(&RoutedLsaStorePrivateData)));
      patches_.push_back(
          std::make_unique<ImportPatch>(pluginBase, "ADVAPI32.dll", "LsaClose", Address(&RoutedLsaClose)));
   }
   Reset();
}

TestPlatform::~TestPlatform() {
   patches_.clear();
   RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
   RegDeleteTreeW(gScratch, nullptr);
   RegCloseKey(gScratch);
   RegDeleteKeyW(HKEY_CURRENT_USER, kScratchPath);
   gScratch = nullptr;
}

void TestPlatform::Reset(bool winlogonKeyExists) {
   RegDeleteTreeW(gScratch, nullptr);
   if (winlogonKeyExists) {
      HKEY key = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
      RegCloseKey(key);
   }
   gJournal.clear();
   gFaults.Reset();
   gOpen.clear();
   gLsa.Reset();
   gLsaJournal.Reset();
}

void TestPlatform::SetValue(const std::string &name, uint32_t type, const std::vector<uint8_t> &bytes) {
   HKEY key = nullptr;
   if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                       nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, WideName(name).c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
      RegCloseKey(key);
   }
}

std::optional<StoredValue> TestPlatform::GetValue(const std::string &name) const {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return std::nullopt;
   }
   const std::wstring wide = WideName(name);
   DWORD type = 0;
   DWORD size = 0;
   std::optional<StoredValue> value;
   if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<uint8_t> bytes(size);
      if (RegQueryValueExW(key, wide.c_str(), nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
         bytes.resize(size);
         value = StoredValue{type, bytes};
      }
   }
   RegCloseKey(key);
   return value;
}

std::vector<Call> TestPlatform::Journal() const {
   return gJournal;
}

std::optional<std::vector<uint8_t>> TestPlatform::GetSecret() const {
   return gLsa.GetSecret("DefaultPassword");
}

void TestPlatform::SetSecret(const std::vector<uint8_t> &bytes) {
   gLsa.SetSecret("DefaultPassword", bytes);
}

size_t TestPlatform::OpenHandles() const {
   return gOpen.size() + gLsa.OpenHandles();
}

void TestPlatform::FailCall(const std::string &function, uint32_t nth, int64_t code) {
   if (function.rfind("Lsa", 0) == 0) {
      gLsaJournal.FailCall(function, nth, code);
   } else {
      gFaults.Arm(function, nth, code);
   }
}

void TestPlatform::AnswerOpenPolicy(uint32_t nth, int64_t status) {
   gLsa.AnswerOpenPolicy(nth, status);
}

} // namespace testsupport
