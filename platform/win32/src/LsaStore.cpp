// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "win32/lsastore.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "FoldName.h"
#include "standin/utf.h"

namespace win32 {

namespace {

// Own constants: Windows defines some of these in <winnt.h> as DWORD and the rest only in
// <ntstatus.h>, which clashes with <windows.h>.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008u);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS kStatusNoMemory = static_cast<NTSTATUS>(0xC0000017u);
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022u);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034u);

constexpr ACCESS_MASK kPolicyCreateSecret = 0x00000020u;

constexpr uintptr_t kHandleStep = 4;

// A counted string is well formed when its length is even, fits its buffer and has a buffer.
bool WellFormed(const LSA_UNICODE_STRING &text) {
   return text.Length % 2 == 0 && text.Length <= text.MaximumLength &&
          (text.Buffer != nullptr || text.Length == 0);
}

std::u16string Units(const LSA_UNICODE_STRING &text) {
   // Unit by unit: WCHAR is wchar_t on Windows and char16_t here.
   std::u16string units;
   for (size_t i = 0; i < text.Length / 2u; ++i) {
      units += static_cast<char16_t>(text.Buffer[i]);
   }
   return units;
}

uint64_t HandleValue(LSA_HANDLE handle) {
   return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

NTSTATUS LsaStore::OpenPolicy(PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES objectAttributes,
                              ACCESS_MASK desiredAccess, PLSA_HANDLE policyHandle) noexcept {
   std::optional<int32_t> answer;
   return JournaledCall(
       journal_, lock_, "LsaOpenPolicy", kStatusNoMemory,
       [&](JournalEntry &entry) {
          // Counted on every call, before the journal's faults and hooks, so that an answer armed
          // for the nth call is for that one, even when a fault or a hook's exception fails it.
          answer = answers_.Count("LsaOpenPolicy");
          if (policyHandle != nullptr) {
             *policyHandle = nullptr;
          }
          entry.access = desiredAccess;
       },
       [&](JournalEntry &entry) -> NTSTATUS {
          if (systemName != nullptr && systemName->Length != 0) {
             entry.detail = "remote system";
             return kStatusInvalidParameter;
          }
          if (objectAttributes == nullptr || policyHandle == nullptr) {
             return kStatusInvalidParameter;
          }
          uintptr_t value = nextHandle_;
          handles_.emplace(value, desiredAccess);
          nextHandle_ += kHandleStep;
          *policyHandle = reinterpret_cast<LSA_HANDLE>(value);
          entry.handle = value;
          // An open armed to answer does its work, then returns that status in place of success.
          if (answer) {
             entry.detail = "answered";
             return static_cast<NTSTATUS>(*answer);
          }
          return kStatusSuccess;
       },
       [&](JournalEntry &entry) noexcept {
          if (policyHandle != nullptr && *policyHandle != nullptr) {
             standin::Hold hold(lock_);
             handles_.erase(reinterpret_cast<uintptr_t>(*policyHandle));
             *policyHandle = nullptr;
          }
          entry.handle = 0;
       });
}

namespace {

// "Length/MaximumLength", with "no buffer" for a null Buffer; "null" for no record at all.
std::string Shape(const LSA_UNICODE_STRING *text) {
   if (text == nullptr) {
      return "null";
   }
   return std::to_string(text->Length) + "/" + std::to_string(text->MaximumLength) +
          (text->Buffer == nullptr ? " no buffer" : "");
}

} // namespace

NTSTATUS LsaStore::StorePrivateData(LSA_HANDLE policyHandle, PLSA_UNICODE_STRING keyName,
                                    PLSA_UNICODE_STRING privateData) noexcept {
   return JournaledCall(
       journal_, lock_, "LsaStorePrivateData", kStatusNoMemory,
       [&](JournalEntry &entry) {
          entry.handle = HandleValue(policyHandle);
          // The records' shapes as the caller built them, never their characters.
          entry.detail = "key " + Shape(keyName) + ", value " + Shape(privateData);
          if (keyName != nullptr && WellFormed(*keyName)) {
             entry.name = standin::Utf16ToUtf8(Units(*keyName));
          }
       },
       [&](JournalEntry &entry) -> NTSTATUS {
          auto handle = handles_.find(reinterpret_cast<uintptr_t>(policyHandle));
          if (handle == handles_.end()) {
             return kStatusInvalidHandle;
          }
          if ((handle->second & kPolicyCreateSecret) == 0) {
             return kStatusAccessDenied;
          }
          if (keyName == nullptr || !WellFormed(*keyName) || keyName->Length == 0) {
             entry.detail += "; bad key name";
             return kStatusInvalidParameter;
          }
          if (privateData != nullptr && !WellFormed(*privateData)) {
             entry.detail += "; bad data";
             return kStatusInvalidParameter;
          }
          std::u16string folded = FoldName(Units(*keyName));
          if (privateData == nullptr) {
             entry.detail += "; delete";
             return secrets_.erase(folded) != 0 ? kStatusSuccess : kStatusObjectNameNotFound;
          }
          const auto *bytes = reinterpret_cast<const uint8_t *>(privateData->Buffer);
          std::vector<uint8_t> data(privateData->Length);
          if (!data.empty()) {
             std::memcpy(data.data(), bytes, data.size());
          }
          entry.detail += "; store " + std::to_string(data.size()) + " bytes";
          secrets_[folded] = std::move(data);
          return kStatusSuccess;
       });
}

void LsaStore::AnswerOpenPolicy(uint32_t nth, int64_t status) {
   if (!answers_.Arm("LsaOpenPolicy", nth, static_cast<int32_t>(static_cast<uint32_t>(status)))) {
      throw std::invalid_argument("nth counts from 1 (the next call)");
   }
}

NTSTATUS LsaStore::Close(LSA_HANDLE objectHandle) noexcept {
   return JournaledCall(
       journal_, lock_, "LsaClose", kStatusNoMemory,
       [&](JournalEntry &entry) { entry.handle = HandleValue(objectHandle); },
       [&](JournalEntry &) {
          return handles_.erase(reinterpret_cast<uintptr_t>(objectHandle)) != 0 ? kStatusSuccess
                                                                                : kStatusInvalidHandle;
       });
}

std::u16string LsaStore::NameFromUtf8(const std::string &name) {
   std::u16string units;
   if (name.empty() || !standin::Utf8ToUtf16(name, &units)) {
      throw std::invalid_argument("secret names are non-empty UTF-8");
   }
   return units;
}

void LsaStore::SetSecret(const std::string &name, std::vector<uint8_t> bytes) {
   std::u16string folded = FoldName(NameFromUtf8(name));
   standin::Hold hold(lock_);
   secrets_[folded] = std::move(bytes);
}

std::optional<std::vector<uint8_t>> LsaStore::GetSecret(const std::string &name) const {
   std::u16string folded = FoldName(NameFromUtf8(name));
   standin::Hold hold(lock_);
   auto found = secrets_.find(folded);
   if (found == secrets_.end()) {
      return std::nullopt;
   }
   return found->second;
}

size_t LsaStore::OpenHandles() const {
   standin::Hold hold(lock_);
   return handles_.size();
}

void LsaStore::Reset() {
   answers_.Reset();
   standin::Hold hold(lock_);
   secrets_.clear();
   handles_.clear();
}

} // namespace win32
