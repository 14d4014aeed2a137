// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>
#include <new>

#include "AutologonCommands.h"
#include "AutologonLsa.h"
#include "AutologonReply.h"
#include "AutologonSecret.h"
#include "AutologonSetRequestDecoder.h"
#include "HostText.h"
#include "RegistryKey.h"
#include "WinlogonValueNames.h"
#include "halvik/hostlib.h"

namespace {

constexpr char kName[] = "AutologonSet";

struct NameParts {
   const WCHAR *user;
   const WCHAR *domain;
};

// Splits in place at the first backslash (domain\user) or, without one, at the first "@"
// (user@domain). Later separators stay in the part that follows.
NameParts Split(WCHAR *name) {
   const size_t length = WCharTraits::length(name);
   if (auto *backslash = const_cast<WCHAR *>(WCharTraits::find(name, length, WIDE('\\')))) {
      *backslash = 0;
      return {backslash + 1, name};
   }
   if (auto *at = const_cast<WCHAR *>(WCharTraits::find(name, length, WIDE('@')))) {
      *at = 0;
      return {name, at + 1};
   }
   return {name, WIDE("")};
}

bool Deleted(DWORD code) {
   return code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND;
}

// The copy is made before the policy opens and released after it closes.
bool StorePassword(const WCHAR *password) {
   try {
      const SecretWString copy(password);
      return AutologonWithLsaPolicy(
          [&copy](LSA_HANDLE policy) { return AutologonUpdateDefaultPassword(policy, copy); });
   } catch (const std::bad_alloc &) {
      return false;
   }
}

} // namespace

Bool AutologonSet(RpcRequest *request) {
   Debug("%s: Enter.\n", kName);
   // Released in the reverse order: password, user name, the decoded request with its stream,
   // and the key last.
   RegistryKey key;
   AutologonSetRequestDecoder decoder;

   // A version-1 request without its body decodes, but carries nothing to set.
   if (!decoder.Decode(request) || decoder.Message().body == nullptr) {
      return AutologonLogAndReplyError(request, kName, "Failed to decode XDR data.");
   }
   const AutologonSetRequestV1 &body = *decoder.Message().body;

   HostWideText userName(Unicode_GetAllocBytes(body.userName, HALVIK_ENCODING_UTF16LE), false);
   if (userName.Get() == nullptr) {
      return AutologonLogAndReplyError(request, kName, "Failed to convert username to UTF16.");
   }
   const NameParts parts = Split(userName.Get());

   if (key.Open(HKEY_LOCAL_MACHINE, WinlogonValueNames::kKeyPath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
      return AutologonReplyError(request, "Failed to open registry key.");
   }
   if (key.SetString(WinlogonValueNames::kAutoAdminLogon, WIDE("1")) != ERROR_SUCCESS ||
       key.SetString(WinlogonValueNames::kDefaultDomainName, parts.domain) != ERROR_SUCCESS ||
       key.SetString(WinlogonValueNames::kDefaultUserName, parts.user) != ERROR_SUCCESS) {
      return AutologonReplyError(request, "Failed to set registry value.");
   }
   if (!Deleted(key.DeleteValue(WinlogonValueNames::kAutoLogonCount)) ||
       !Deleted(key.DeleteValue(WinlogonValueNames::kDefaultPassword))) {
      return AutologonReplyError(request, "Failed to delete registry value.");
   }

   HostWideText password(Unicode_GetAllocBytes(body.password, HALVIK_ENCODING_UTF16LE), true);
   if (password.Get() == nullptr) {
      return AutologonLogAndReplyError(request, kName, "Failed to convert password to UTF16.");
   }
   if (!StorePassword(password.Get())) {
      return AutologonLogAndReplyError(request, kName, "Failed to set autologon password.");
   }
   return AutologonReplyEmpty(request);
}
