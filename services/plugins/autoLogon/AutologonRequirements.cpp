#include "AutologonCommands.h"
#include "AutologonMessages.h"
#include "AutologonReply.h"
#include "halvik/hostlib.h"

Bool AutologonGetRequirements(RpcRequest *request) {
   static const char kName[] = "AutologonGetRequirements";
   Debug("%s: Enter.\n", kName);
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirements message = {AUTOLOGON_PROTOCOL_V1, &body};
   Bool result = AutologonReplyEncoded(
       request, kName, AutologonXdrProc<AutologonRequirements, xdr_AutologonRequirements>, &message);
   Debug("%s: Exit.\n", kName);
   return result;
}
