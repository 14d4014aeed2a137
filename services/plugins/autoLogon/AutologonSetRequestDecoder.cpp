#include "AutologonSetRequestDecoder.h"

#include <cstring>

#include "AutologonSecret.h"
#include "halvik/hostlib.h"

AutologonSetRequestDecoder::~AutologonSetRequestDecoder() {
   if (!streamMade) {
      return;
   }
   // The decoded password is the host library's copy; wipe it before the library frees it.
   if (message.body != nullptr && message.body->password != nullptr) {
      AutologonWipe(message.body->password, std::strlen(message.body->password));
   }
   xdr_free(AutologonXdrProc<AutologonSetRequest, xdr_AutologonSetRequest>, &message);
   XDR_DESTROY(&stream);
}

bool AutologonSetRequestDecoder::Decode(const RpcRequest *request) {
   // The count is the low 32 bits of the slot; with no bytes at all, argLength - 1 would wrap.
   const uint32_t argLength = request->argLength;
   if (argLength == 0) {
      return false;
   }
   // The decode direction only reads the bytes.
   xdrmem_create(&stream, const_cast<char *>(request->argBytes) + 1, argLength - 1, XDR_DECODE);
   streamMade = true;
   return xdr_AutologonSetRequest(&stream, &message) != FALSE;
}
