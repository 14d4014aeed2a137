// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonLsa.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "WinlogonValueNames.h"
#include "halvik/hostlib.h"

namespace {

// Windows keeps these in a header that clashes with the others.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);

ULONG LoggedStatus(NTSTATUS status) {
   return static_cast<ULONG>(status);
}

} // namespace

LsaString::LsaString(const WCHAR *text) {
   if (text != nullptr) {
      Build(text, WCharTraits::length(text));
   }
}

LsaString::LsaString(const SecretWString &text) {
   Build(text.data(), text.size());
}

void LsaString::Build(const WCHAR *units, size_t count) {
   // Callers stay far below 32,768 characters: a 15-character name, passwords of 256 at most.
   const auto characters = static_cast<USHORT>(count);
   std::unique_ptr<WCHAR[]> characterArray(characters != 0 ? new WCHAR[characters] : nullptr);
   auto *counted = new LSA_UNICODE_STRING;
   // Only now, with nothing left to fail, the characters: an array freed because the record
   // could not be made must not hold a copy of the password.
   if (characters != 0) {
      std::memcpy(characterArray.get(), units, characters * sizeof(WCHAR));
   }
   counted->Length = static_cast<USHORT>(characters * sizeof(WCHAR));
   counted->MaximumLength = counted->Length;
   counted->Buffer = characterArray.get();
   buffer = characterArray.release();
   record = counted;
   owned = true;
}

LsaString::~LsaString() {
   if (record != nullptr && owned) {
      const size_t bytes = record->Length;
      delete record;
      if (buffer != nullptr) {
         AutologonWipe(buffer, bytes);
      }
      delete[] buffer;
      record = nullptr;
      buffer = nullptr;
   }
}

LSA_HANDLE AutologonOpenLsaPolicy(ACCESS_MASK access) {
   LSA_HANDLE handle = nullptr;
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof(attributes));
   NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, access, &handle);
   if (status == kStatusSuccess) {
      return handle;
   }
   Debug("%s: Failed to open policy handle.\n", "AutologonOpenLsaPolicy");
   Debug("%s: LsaOpenPolicy error 0x%lx.\n", "AutologonOpenLsaPolicy", LoggedStatus(status));
   // A failed open that still hands out a handle must not leak it.
   if (handle != nullptr) {
      LsaClose(handle);
   }
   return nullptr;
}

bool AutologonUpdateDefaultPassword(LSA_HANDLE policy, const SecretWString &password) {
   LsaString name(WinlogonValueNames::kSecretName);
   LsaString value(password);
   NTSTATUS status = LsaStorePrivateData(policy, name.Record(), value.Record());
   if (status != kStatusSuccess) {
      Debug("%s: Failed to store password data.\n", "AutologonUpdateDefaultPassword");
      Debug("%s: LsaStorePrivateData error 0x%lx.\n", "AutologonUpdateDefaultPassword", LoggedStatus(status));
   }
   return status == kStatusSuccess;
}

bool AutologonRemoveDefaultPassword(LSA_HANDLE policy) {
   LsaString name(WinlogonValueNames::kSecretName);
   NTSTATUS status = LsaStorePrivateData(policy, name.Record(), nullptr);
   if (status == kStatusSuccess || status == kStatusObjectNameNotFound) {
      return true;
   }
   Debug("%s: Failed to delete password data.\n", "AutologonRemoveDefaultPassword");
   Debug("%s: LsaStorePrivateData error 0x%lx.\n", "AutologonRemoveDefaultPassword", LoggedStatus(status));
   return false;
}
