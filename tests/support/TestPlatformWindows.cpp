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
#include <stdexcept>

#include <standin/nthcall.h>
#include <standin/utf.h>
#include <standin/winlogon.h>

#include "LsaRouting.h"
#include "ScratchLocalMachine.h"
#include "TestPlatform.h"

namespace testsupport {

namespace {

// Static storage, because ScratchLocalMachine holds its path as a bare pointer for as long as it
// lives.
constexpr wchar_t kScratchPath[] = L"Software\\AutologonTests";

// The wrappers are plain functions called through the plug-in's import table, with no object
// passed to them, so what they share with TestPlatform lives at file level. That is why only one
// TestPlatform can exist at a time.
std::optional<ScratchLocalMachine> gScratch;
std::vector<Call> gJournal;
standin::NthCall<std::string> gFaults;
// Ids of the keys opened with success and not yet closed with success.
std::set<uint64_t> gOpen;

// A null name gives "", so a call on a key's unnamed value can still be recorded.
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

// Hands the result back so that a wrapper can record and return in one step. The cast to uint32_t
// keeps a negative LONG from being sign-extended in the 64-bit field: -1 is kept as 0xffffffff.
LONG Record(const char *function, std::string path, std::string name, uint32_t access, LONG result,
            const void *handle) {
   gJournal.push_back(
       {function, std::move(path), std::move(name), access, static_cast<uint32_t>(result), Id(handle), ""});
   return result;
}

// The in-memory policy journals each call itself; the journal here takes that entry.
void RecordLsa(const win32::JournalEntry &entry) {
   gJournal.push_back(
       {entry.function, "", entry.name, entry.access, entry.result, entry.handle, entry.detail});
}

LONG WINAPI RecordedRegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY result) {
   // Built before the fault is looked up, so a failed open is recorded with its path too. A root
   // other than HKEY_LOCAL_MACHINE shows as "?".
   std::string opened = (root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\" : "?\\") + Narrow(path);
   if (const std::optional<int64_t> fault = gFaults.Count("RegOpenKeyExW")) {
      *result = nullptr;
      // The real call is skipped, so there is no key to track and the recorded handle is 0.
      return Record("RegOpenKeyExW", opened, "", access, static_cast<LONG>(*fault), nullptr);
   }
   // The patches are made in the plug-in's imports, so this call reaches the real function and
   // does not come back here.
   LONG status = RegOpenKeyExW(root, path, options, access, result);
   if (status == ERROR_SUCCESS) {
      gOpen.insert(Id(*result));
   }
   // The output handle is read only after a success; for a failed open 0 is recorded.
   return Record("RegOpenKeyExW", opened, "", access, status, status == ERROR_SUCCESS ? *result : nullptr);
}

LONG WINAPI RecordedRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                     LPDWORD size) {
   // Each wrapper asks for its fault once per call, which keeps the count right:
   // FailCall("RegQueryValueExW", 2, 5) lets the next query through and makes the one after it
   // return 5, with data and size left as the caller had them.
   const std::optional<int64_t> fault = gFaults.Count("RegQueryValueExW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegQueryValueExW(key, name, reserved, type, data, size);
   return Record("RegQueryValueExW", "", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data,
                                   DWORD size) {
   const std::optional<int64_t> fault = gFaults.Count("RegSetValueExW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegSetValueExW(key, name, reserved, type, data, size);
   // Only the name and the status are recorded, never the bytes, which may be a password.
   return Record("RegSetValueExW", "", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegDeleteValueW(HKEY key, LPCWSTR name) {
   const std::optional<int64_t> fault = gFaults.Count("RegDeleteValueW");
   LONG status = fault ? static_cast<LONG>(*fault) : RegDeleteValueW(key, name);
   return Record("RegDeleteValueW", "", Narrow(name), 0, status, key);
}

LONG WINAPI RecordedRegCloseKey(HKEY key) {
   const std::optional<int64_t> fault = gFaults.Count("RegCloseKey");
   LONG status = fault ? static_cast<LONG>(*fault) : RegCloseKey(key);
   // A close that fails, by a fault or for real, leaves the id in the set, so OpenHandles still
   // counts that key.
   if (status == ERROR_SUCCESS) {
      gOpen.erase(Id(key));
   }
   return Record("RegCloseKey", "", "", 0, status, key);
}

} // namespace

TestPlatform::TestPlatform(const void *pluginBase, Lsa lsa) {
   gScratch.emplace(kScratchPath);
   // Without the redirection the plug-in would write the machine's own Winlogon key.
   if (!gScratch->Redirected()) {
      // A constructor that throws gets no destructor call, so the scratch key has to be given up
      // here.
      gScratch.reset();
      throw std::runtime_error(
          "cannot point HKEY_LOCAL_MACHINE at HKEY_CURRENT_USER\\Software\\AutologonTests");
   }
   // The redirection is already in place, so no routed call can reach the machine's own key.
   PatchImports(pluginBase, "ADVAPI32.dll",
                {
                    {"RegOpenKeyExW", FunctionAddress(&RecordedRegOpenKeyExW)},
                    {"RegQueryValueExW", FunctionAddress(&RecordedRegQueryValueExW)},
                    {"RegSetValueExW", FunctionAddress(&RecordedRegSetValueExW)},
                    {"RegDeleteValueW", FunctionAddress(&RecordedRegDeleteValueW)},
                    {"RegCloseKey", FunctionAddress(&RecordedRegCloseKey)},
                },
                patches_);
   // With Lsa::System the plug-in's LSA imports stay as they are. GetSecret, SetSecret and the LSA
   // faults still address the in-memory policy, which the plug-in then does not use.
   if (lsa == Lsa::InMemory) {
      RouteLsaImports(pluginBase, patches_, &RecordLsa);
   }
   Reset();
}

TestPlatform::~TestPlatform() {
   // The reverse of the constructor's order: the redirection outlasts the patches.
   patches_.clear();
   gScratch.reset();
}

void TestPlatform::Reset(bool winlogonKeyExists) {
   if (!gScratch->Empty(winlogonKeyExists)) {
      throw std::runtime_error("cannot make the Winlogon key in the scratch HKEY_LOCAL_MACHINE");
   }
   // The state is file-level and outlives a case, so faults armed but not reached, and handles
   // left open, would otherwise carry over into the next one.
   gJournal.clear();
   gFaults.Reset();
   gOpen.clear();
   InMemoryLsa().Reset();
   InMemoryLsaJournal().Reset();
}

void TestPlatform::SetValue(const std::string &name, uint32_t type, const std::vector<uint8_t> &bytes) {
   HKEY key = nullptr;
   // Called directly and not through the wrappers, so a test's own writes are not journaled and
   // use up no armed fault. RegCreateKeyExW also makes a missing key, so a value set after
   // Reset(false) brings the Winlogon key into being.
   if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, standin::kWinlogonSubkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                       &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, WideName(name).c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
      RegCloseKey(key);
   }
}

std::optional<StoredValue> TestPlatform::GetValue(const std::string &name) const {
   auto value = standin::ReadWinlogonValue(WideName(name));
   if (!value) {
      return std::nullopt;
   }
   return StoredValue{value->type, value->bytes};
}

std::vector<Call> TestPlatform::Journal() const {
   return gJournal;
}

std::optional<std::vector<uint8_t>> TestPlatform::GetSecret() const {
   // The LSA secret of this name, separate from the registry value DefaultPassword that GetValue
   // reads.
   return InMemoryLsa().GetSecret("DefaultPassword");
}

void TestPlatform::SetSecret(const std::vector<uint8_t> &bytes) {
   InMemoryLsa().SetSecret("DefaultPassword", bytes);
}

size_t TestPlatform::OpenHandles() const {
   // One registry key and one policy handle left open give 2.
   return gOpen.size() + InMemoryLsa().OpenHandles();
}

void TestPlatform::FailCall(const std::string &function, uint32_t nth, int64_t code) {
   // A search from position 0 can match only at the start, so this tests for the prefix:
   // "LsaOpenPolicy" goes to the policy's journal, "RegCloseKey" to the faults the wrappers count.
   if (function.rfind("Lsa", 0) == 0) {
      InMemoryLsaJournal().FailCall(function, nth, code);
   } else {
      gFaults.Arm(function, nth, code);
   }
}

void TestPlatform::AnswerOpenPolicy(uint32_t nth, int64_t status) {
   InMemoryLsa().AnswerOpenPolicy(nth, status);
}

} // namespace testsupport
