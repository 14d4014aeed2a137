// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Replies to command requests, and the arrays a plug-in registers with.
#include <string.h>

#include <glib.h>

#include "Calls.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"

namespace {

thread_local HostRetVals tRetVals = {};

} // namespace

extern "C" {

Bool RpcChannel_SetRetVals(RpcRequest *request, const char *text, Bool status) {
   if (halvik::EnterCall(halvik::HostFunction::RpcChannel_SetRetVals) || request == nullptr ||
       text == nullptr) {
      return FALSE;
   }
   HostRetVals &record = tRetVals;
   ++record.calls;
   record.request = request;
   record.text = text;
   record.status = status;
   record.replyBefore = request->reply;
   record.replyLengthBefore = request->replyLength;
   record.replyOwnedBefore = request->replyOwned;

   request->reply = text;
   request->replyLength = strlen(text);
   request->replyOwned = FALSE;
   return TRUE;
}

void HostRetVals_Take(HostRetVals *record) {
   if (record != nullptr) {
      *record = tRetVals;
   }
   tRetVals = HostRetVals{};
}

GArray *Halvik_WrapArray(void *rows, uint32_t rowSize, uint32_t rowCount) {
   if (halvik::EnterCall(halvik::HostFunction::Halvik_WrapArray) || rowSize == 0 ||
       (rows == nullptr && rowCount != 0)) {
      return nullptr;
   }
   // GArray keeps its sizes in guint and aborts rather than fail; refuse what it cannot hold.
   if (static_cast<uint64_t>(rowSize) * (static_cast<uint64_t>(rowCount) + 1) > G_MAXINT) {
      return nullptr;
   }
   GArray *array = g_array_sized_new(FALSE, FALSE, rowSize, rowCount);
   if (rowCount != 0) {
      g_array_append_vals(array, rows, rowCount);
   }
   return array;
}

} // extern "C"
