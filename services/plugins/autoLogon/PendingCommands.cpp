// Commands whose handlers are not built yet answer with an error reply, so that a host sees a
// well-formed failure rather than a missing row.
#include "AutologonCommands.h"
#include "halvik/hostlib.h"

namespace {

Bool NotAvailable(RpcRequest *request) {
   RpcChannel_SetRetVals(request, "Command not available.", FALSE);
   return FALSE;
}

} // namespace

Bool AutologonSet(RpcRequest *request) {
   return NotAvailable(request);
}

Bool AutologonClear(RpcRequest *request) {
   return NotAvailable(request);
}
