// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Natively the plug-in links the Win32 subset, whose controls give all of this directly.
#include "TestPlatform.h"

#include <win32/control.h>

namespace testsupport {

TestPlatform::TestPlatform(const void * /*pluginBase*/, Lsa /*lsa*/) {
   Reset();
}

TestPlatform::~TestPlatform() {
   win32::Reset();
}

void TestPlatform::Reset(bool winlogonKeyExists) {
   win32::Reset();
   if (winlogonKeyExists) {
      win32::CreateKey(kWinlogonPath);
   }
}

void TestPlatform::SetValue(const std::string &name, uint32_t type, const std::vector<uint8_t> &bytes) {
   win32::SetValue(kWinlogonPath, name, type, bytes);
}

std::optional<StoredValue> TestPlatform::GetValue(const std::string &name) const {
   auto value = win32::GetValue(kWinlogonPath, name);
   if (!value) {
      return std::nullopt;
   }
   return StoredValue{value->type, value->bytes};
}

std::optional<std::vector<uint8_t>> TestPlatform::GetSecret() const {
   return win32::GetSecret("DefaultPassword");
}

void TestPlatform::SetSecret(const std::vector<uint8_t> &bytes) {
   win32::SetSecret("DefaultPassword", bytes);
}

std::vector<Call> TestPlatform::Journal() const {
   std::vector<Call> calls;
   for (const win32::JournalEntry &entry : win32::Journal()) {
      // The subset gives every registry call its key's path; the tests see it where Windows
      // can show it too, at the open.
      const bool open = entry.function == "RegOpenKeyExW";
      calls.push_back({entry.function, open ? entry.path : "", open ? "" : entry.name, entry.access,
                       entry.result, entry.handle, entry.detail});
   }
   return calls;
}

size_t TestPlatform::OpenHandles() const {
   return win32::OpenHandles();
}

void TestPlatform::FailCall(const std::string &function, uint32_t nth, int64_t code) {
   win32::FailCall(function, nth, code);
}

void TestPlatform::AnswerOpenPolicy(uint32_t nth, int64_t status) {
   win32::AnswerOpenPolicy(nth, status);
}

} // namespace testsupport
