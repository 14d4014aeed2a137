// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "References.h"

#include <cstring>

#include "WinlogonValueNames.h"
#include "halvik/hostlib.h"

namespace bench {

namespace {

namespace names = WinlogonValueNames;

// Larger than any value the benchmarks store; the plug-in allocates, the reference need not.
constexpr DWORD kReadCapacity = 2048;

// Each char becomes one UTF-16 unit by a plain cast, with no decoding, so the input must be ASCII:
// "CORP" gives four units.
WString WidenAscii(const std::string &ascii) {
   WString wide;
   for (char c : ascii) {
      wide.push_back(static_cast<WCHAR>(c));
   }
   return wide;
}

bool Read(HKEY key, const WCHAR *name) {
   DWORD type = 0;
   DWORD size = 0;
   // The first call passes no buffer and only learns the size. A missing value ends here, and so
   // does one over kReadCapacity, which keeps the second call within the stack buffer.
   if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size > kReadCapacity) {
      return false;
   }
   BYTE buffer[kReadCapacity];
   // size still holds the first call's answer and now acts as the buffer's capacity, so a value
   // that grew in between makes this call fail.
   return RegQueryValueExW(key, name, nullptr, nullptr, buffer, &size) == ERROR_SUCCESS;
}

bool ReadOne(const WCHAR *name) {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, names::kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return false;
   }
   // The result is held until the key is closed, so a failed read does not leak the handle.
   const bool read = Read(key, name);
   RegCloseKey(key);
   return read;
}

bool SetString(HKEY key, const WCHAR *name, const WCHAR *text) {
   // REG_SZ data is sized in bytes with its terminator: "CORP" is 4 * 2 + 2 = 10.
   const DWORD bytes = static_cast<DWORD>(WCharTraits::length(text) * 2 + 2);
   return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), bytes) == ERROR_SUCCESS;
}

// A value that was already absent counts as deleted, so a set on a fresh key still succeeds.
bool Deleted(LONG code) {
   return code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND;
}

// The result borrows text's buffer, so text must outlive it and keep its size. Lengths are in
// bytes without the terminator: 16 characters give 32. They must fit a USHORT.
LSA_UNICODE_STRING Counted(WString &text) {
   LSA_UNICODE_STRING counted;
   counted.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
   counted.MaximumLength = counted.Length;
   counted.Buffer = text.empty() ? nullptr : &text[0];
   return counted;
}

// LsaOpenPolicy with zeroed attributes, the store, LsaClose: one LSA step of set or clear.
int64_t Store(WString &secretName, WString *password) {
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof(attributes));
   LSA_HANDLE policy = nullptr;
   const NTSTATUS opened = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
   if (opened != 0) {
      // NTSTATUS is signed; going through uint32_t keeps a failure such as 0xC0000034 positive in
      // the int64_t, so it compares equal to an unsigned-style constant.
      return static_cast<uint32_t>(opened);
   }
   LSA_UNICODE_STRING name = Counted(secretName);
   LSA_UNICODE_STRING value = {};
   if (password != nullptr) {
      value = Counted(*password);
   }
   // A null data pointer deletes the secret, whereas an empty password would still pass a value,
   // of length 0.
   const NTSTATUS stored = LsaStorePrivateData(policy, &name, password != nullptr ? &value : nullptr);
   LsaClose(policy);
   return static_cast<uint32_t>(stored);
}

} // namespace

// The initialisers follow the field order of SetTexts; all four are WString, so a swap would still
// compile.
SetTexts MakeSetTexts(const std::string &domain, const std::string &user, const std::string &password) {
   return {WidenAscii(domain), WidenAscii(user), WidenAscii(password), WString(names::kSecretName)};
}

ReferenceOutcome ReferenceQuery() {
   ReferenceOutcome outcome;
   const bool enabled = ReadOne(names::kAutoAdminLogon);
   const bool user = ReadOne(names::kDefaultUserName);
   // Both reads have already run, so a failed first one does not shorten the measured work.
   outcome.registryOk = enabled && user;
   return outcome;
}

ReferenceOutcome ReferenceQueryOneOpen() {
   ReferenceOutcome outcome;
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, names::kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return outcome;
   }
   const bool enabled = Read(key, names::kAutoAdminLogon);
   const bool user = Read(key, names::kDefaultUserName);
   RegCloseKey(key);
   outcome.registryOk = enabled && user;
   return outcome;
}

ReferenceOutcome ReferenceSet(SetTexts &texts) {
   ReferenceOutcome outcome;
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, names::kKeyPath, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
      return outcome;
   }
   // The chain stops at the first failure, and LSA is then not reached: lsaStatus stays 0, so it
   // means something only when registryOk is true.
   outcome.registryOk = SetString(key, names::kAutoAdminLogon, WIDE("1")) &&
                        SetString(key, names::kDefaultDomainName, texts.domain.c_str()) &&
                        SetString(key, names::kDefaultUserName, texts.user.c_str()) &&
                        Deleted(RegDeleteValueW(key, names::kAutoLogonCount)) &&
                        Deleted(RegDeleteValueW(key, names::kDefaultPassword));
   if (outcome.registryOk) {
      outcome.lsaStatus = Store(texts.secretName, &texts.password);
   }
   RegCloseKey(key);
   return outcome;
}

ReferenceOutcome ReferenceClear(SetTexts &texts) {
   ReferenceOutcome outcome;
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, names::kKeyPath, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
      return outcome;
   }
   // Only the switch is turned off; the stored domain and user name stay.
   outcome.registryOk = SetString(key, names::kAutoAdminLogon, WIDE("0"));
   if (outcome.registryOk) {
      outcome.lsaStatus = Store(texts.secretName, nullptr);
   }
   RegCloseKey(key);
   return outcome;
}

bool ReferenceRequirements() {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      return false;
   }
   enum_t version = 1;
   bool_t present = TRUE;
   bool_t flag = TRUE;
   // Three XDR words of 4 bytes each make the 12 checked here. The checks read the stream, so they
   // come before it is destroyed.
   const bool encoded = xdr_enum(&stream, &version) && xdr_bool(&stream, &present) &&
                        xdr_bool(&stream, &flag) && DynXdr_Get(&stream) != nullptr &&
                        XDR_GETPOS(&stream) == 12;
   DynXdr_Destroy(&stream, TRUE);
   return encoded;
}

} // namespace bench
