// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonCommands.h"
#include "AutologonMessages.h"
#include "AutologonReply.h"
#include "halvik/hostlib.h"

namespace {

constexpr char kName[] = "AutologonGetRequirements";

} // namespace

Bool AutologonGetRequirements(RpcRequest *request) {
   Debug("%s: Enter.\n", kName);
   // Both records can live on the stack because the reply carries their encoded bytes and no
   // pointer to them. On the wire they are the words 1, 1, 1: version, present flag, TRUE.
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirements message = {AUTOLOGON_PROTOCOL_V1, &body};
   Bool result = AutologonReplyEncoded(
       request, kName, AutologonXdrProc<AutologonRequirements, xdr_AutologonRequirements>, &message);
   Debug("%s: Exit.\n", kName);
   return result;
}
