#include "AutologonSetRequestDecoder.h"

#include "halvik/hostlib.h"

AutologonSetRequestDecoder::~AutologonSetRequestDecoder() {
   if (!streamMade) {
      return;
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
