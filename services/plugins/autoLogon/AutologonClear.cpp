// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonCommands.h"
#include "AutologonLsa.h"
#include "AutologonReply.h"
#include "RegistryKey.h"
#include "WinlogonValueNames.h"
#include "halvik/hostlib.h"

namespace {

constexpr char kName[] = "AutologonClear";

Bool Clear(RpcRequest *request, RegistryKey &key) {
   if (key.Open(HKEY_LOCAL_MACHINE, WinlogonValueNames::kKeyPath, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
      return AutologonReplyError(request, "Failed to open registry key.");
   }
   if (key.SetString(WinlogonValueNames::kAutoAdminLogon, WIDE("0")) != ERROR_SUCCESS) {
      return AutologonReplyError(request, "Failed to set registry value.");
   }
   // The text is what hosts have always received; they may compare it.
   if (!AutologonWithLsaPolicy(AutologonRemoveDefaultPassword)) {
      return AutologonReplyError(request, "Failed to remote default logon password.");
   }
   return AutologonReplyEmpty(request);
}

} // namespace

Bool AutologonClear(RpcRequest *request) {
   Debug("%s: Enter.\n", kName);
   // The key is closed when the handler ends, after the Exit line.
   RegistryKey key;
   Bool result = Clear(request, key);
   Debug("%s: Exit.\n", kName);
   return result;
}
