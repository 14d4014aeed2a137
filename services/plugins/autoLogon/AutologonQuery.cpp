// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonQuery.h"

#include "AutologonCommands.h"
#include "AutologonMessages.h"
#include "AutologonReply.h"
#include "HostText.h"
#include "RegistryKey.h"
#include "WinlogonValueNames.h"
#include "halvik/hostlib.h"

namespace {

// Answers the query command with the autologon flag and the default user name from the Winlogon
// key. The two readers open the key separately and turn their failures into false or an empty
// name, so an unreadable registry still gives a success reply. Only a failed UTF-8 conversion or a
// failure in encoding produces an error reply.
constexpr char kName[] = "AutologonQuery";

// The user name in UTF-8 into the message, and the message into the reply. The converted name
// is freed before this returns.
Bool Reply(RpcRequest *request, AutologonQueryReply &message, const WString &userName) {
   const HostNarrowText utf8(Unicode_AllocWithLength(userName.c_str(), -1, HALVIK_ENCODING_UTF16LE), false);
   if (utf8.Get() == nullptr) {
      return AutologonLogAndReplyError(request, kName, "Failed to convert username to UTF8.");
   }
   // The message only borrows this text, so utf8 has to outlive the encoding call below.
   message.body->userName = utf8.Get();
   return AutologonReplyEncoded(request, kName,
                                AutologonXdrProc<AutologonQueryReply, xdr_AutologonQueryReply>, &message);
}

} // namespace

bool AutologonIsEnabled() {
   RegistryKey key;
   if (key.Open(HKEY_LOCAL_MACHINE, WinlogonValueNames::kKeyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
      return false;
   }
   WString text;
   // The whole text must match: "0", "01" or an empty value all count as off.
   return key.GetString(WinlogonValueNames::kAutoAdminLogon, text) == ERROR_SUCCESS && text == WIDE("1");
}

WString AutologonGetDefaultUserName() {
   RegistryKey key;
   WString text;
   if (key.Open(HKEY_LOCAL_MACHINE, WinlogonValueNames::kKeyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
       key.GetString(WinlogonValueNames::kDefaultUserName, text) != ERROR_SUCCESS) {
      // A fresh empty string, so nothing a failed read may have left in text gets out.
      return WString();
   }
   return text;
}

Bool AutologonQuery(RpcRequest *request) {
   Debug("%s: Enter.\n", kName);
   // The body lives on the stack and is only encoded; running the message through a freeing stream
   // would try to free it.
   AutologonQueryReplyV1 body = {};
   AutologonQueryReply message = {AUTOLOGON_PROTOCOL_V1, &body};
   body.enabled = AutologonIsEnabled() ? TRUE : FALSE;
   const WString userName = AutologonGetDefaultUserName();
   const Bool result = Reply(request, message, userName);
   Debug("%s: Exit.\n", kName);
   return result;
}
