// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonReply.h"

#include "halvik/hostlib.h"

// Fills in the reply fields of a request for the command handlers. A message is encoded into a
// growing stream whose buffer becomes the reply, so its pointer and length are taken before the
// stream is destroyed; on failure the buffer goes with the stream. The error helpers return FALSE,
// which lets a handler return their result directly.
Bool AutologonReplyEncoded(RpcRequest *request, const char *handler, xdrproc_t routine, void *message) {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      return AutologonLogAndReplyError(request, handler, "Failed to create DynXdr.");
   }
   Bool encoded = routine(&stream, message) ? TRUE : FALSE;
   if (encoded) {
      request->reply = static_cast<const char *>(DynXdr_Get(&stream));
      request->replyLength = XDR_GETPOS(&stream);
      request->replyOwned = TRUE;
   } else {
      AutologonLogAndReplyError(request, handler, "Failed to encode XDR data.");
   }
   // On success the bytes live on as the reply, now the host's.
   DynXdr_Destroy(&stream, encoded ? FALSE : TRUE);
   return encoded;
}

Bool AutologonReplyEmpty(RpcRequest *request) {
   // A string literal, so replyOwned must be FALSE: it was not allocated and must not be freed.
   request->reply = "";
   request->replyLength = 0;
   request->replyOwned = FALSE;
   return TRUE;
}

Bool AutologonReplyError(RpcRequest *request, const char *text) {
   RpcChannel_SetRetVals(request, text, FALSE);
   return FALSE;
}

Bool AutologonLogAndReplyError(RpcRequest *request, const char *handler, const char *text) {
   Debug("%s: %s\n", handler, text);
   return AutologonReplyError(request, text);
}
