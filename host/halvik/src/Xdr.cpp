// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The XDR routines (RFC 4506): one routine per type encodes, decodes or frees by x_op.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Calls.h"
#include "Streams.h"
#include "halvik/xdr.h"

namespace {

using halvik::EnterCall;
using halvik::HostFunction;

bool Usable(const XDR *stream) {
   return stream != nullptr && stream->x_ops != nullptr;
}

bool PutWord(XDR *stream, uint32_t word) {
   const long value = halvik::LongFromWord(word);
   return stream->x_ops->x_putlong(stream, &value) != FALSE;
}

bool GetWord(XDR *stream, uint32_t *word) {
   long value = 0;
   if (stream->x_ops->x_getlong(stream, &value) == FALSE) {
      return false;
   }
   *word = halvik::WordFromLong(value);
   return true;
}

// One 32-bit word each way: `toWord` gives what an encode writes, `fromWord` what a decode stores.
template <typename Value, typename ToWord, typename FromWord>
bool_t CodeWord(XDR *stream, Value *value, ToWord toWord, FromWord fromWord) {
   uint32_t word = 0;
   switch (stream->x_op) {
   case XDR_ENCODE:
      return PutWord(stream, toWord(*value)) ? TRUE : FALSE;
   case XDR_DECODE:
      if (!GetWord(stream, &word)) {
         return FALSE;
      }
      *value = fromWord(word);
      return TRUE;
   case XDR_FREE:
      return TRUE;
   }
   return FALSE;
}

// The exported routines are for callers; the library's own use goes through these, which neither
// journal nor take a fault of their own.
bool_t CodeBool(XDR *stream, bool_t *value) {
   return CodeWord(
       stream, value, [](bool_t flag) { return flag != FALSE ? 1u : 0u; },
       [](uint32_t word) { return word != 0 ? TRUE : FALSE; });
}

constexpr uint32_t Padding(uint32_t size) {
   return (4 - size % 4) % 4;
}

bool_t EncodeString(XDR *stream, const char *text, uint32_t maxBytes) {
   if (text == nullptr) {
      return FALSE;
   }
   const size_t length = strlen(text);
   if (length > maxBytes) {
      return FALSE;
   }
   const uint32_t size = static_cast<uint32_t>(length);
   static const char kZeros[4] = {0, 0, 0, 0};
   const uint32_t padding = Padding(size);
   if (!PutWord(stream, size) || (size != 0 && stream->x_ops->x_putbytes(stream, text, size) == FALSE) ||
       (padding != 0 && stream->x_ops->x_putbytes(stream, kZeros, padding) == FALSE)) {
      return FALSE;
   }
   return TRUE;
}

bool_t DecodeString(XDR *stream, char **text, uint32_t maxBytes) {
   uint32_t size = 0;
   if (!GetWord(stream, &size) || size > maxBytes) {
      return FALSE;
   }
   // A length beyond what a memory stream holds fails before anything is allocated for it.
   if (halvik::IsMemoryStream(stream) && size > stream->x_handy) {
      return FALSE;
   }
   if (*text == nullptr) {
      if (sizeof(size_t) <= sizeof(uint32_t) && size == UINT32_MAX) { // size + 1 would wrap
         return FALSE;
      }
      *text = static_cast<char *>(calloc(static_cast<size_t>(size) + 1, 1));
      if (*text == nullptr) {
         return FALSE;
      }
   }
   // From here on a failure leaves the string linked in *text, for the caller's xdr_free.
   if (size != 0 && stream->x_ops->x_getbytes(stream, *text, size) == FALSE) {
      return FALSE;
   }
   (*text)[size] = '\0';
   char padding[4];
   const uint32_t paddingSize = Padding(size);
   if (paddingSize != 0 && stream->x_ops->x_getbytes(stream, padding, paddingSize) == FALSE) {
      return FALSE;
   }
   return TRUE;
}

// Refuses every operation: the stream of xdr_free, which reads and writes nothing.
bool_t RefuseGetLong(XDR *, long *) {
   return FALSE;
}
bool_t RefusePutLong(XDR *, const long *) {
   return FALSE;
}
bool_t RefuseGetBytes(XDR *, char *, uint32_t) {
   return FALSE;
}
bool_t RefusePutBytes(XDR *, const char *, uint32_t) {
   return FALSE;
}
uint32_t NoPosition(XDR *) {
   return 0;
}
bool_t RefuseSetPosition(XDR *, uint32_t) {
   return FALSE;
}
int32_t *RefuseInline(XDR *, uint32_t) {
   return nullptr;
}
bool_t RefuseControl(XDR *, int, void *) {
   return FALSE;
}

const xdr_ops kFreeOps = {RefuseGetLong,     RefusePutLong, RefuseGetBytes, RefusePutBytes, NoPosition,
                          RefuseSetPosition, RefuseInline,  nullptr,        RefuseControl};

} // namespace

extern "C" {

// A call that an armed fault hits on a free pass is spent without failing, so freeing never leaks.

bool_t xdr_enum(XDR *stream, enum_t *value) {
   const bool fault = EnterCall(HostFunction::xdr_enum);
   if (!Usable(stream) || value == nullptr || (fault && stream->x_op != XDR_FREE)) {
      return FALSE;
   }
   return CodeWord(
       stream, value, [](enum_t number) { return static_cast<uint32_t>(number); },
       [](uint32_t word) { return static_cast<enum_t>(word); });
}

bool_t xdr_bool(XDR *stream, bool_t *value) {
   const bool fault = EnterCall(HostFunction::xdr_bool);
   if (!Usable(stream) || value == nullptr || (fault && stream->x_op != XDR_FREE)) {
      return FALSE;
   }
   return CodeBool(stream, value);
}

bool_t xdr_string(XDR *stream, char **text, uint32_t maxBytes) {
   const bool fault = EnterCall(HostFunction::xdr_string);
   if (!Usable(stream) || text == nullptr || (fault && stream->x_op != XDR_FREE)) {
      return FALSE;
   }
   switch (stream->x_op) {
   case XDR_ENCODE:
      return EncodeString(stream, *text, maxBytes);
   case XDR_DECODE:
      return DecodeString(stream, text, maxBytes);
   case XDR_FREE:
      free(*text);
      *text = nullptr;
      return TRUE;
   }
   return FALSE;
}

bool_t xdr_pointer(XDR *stream, char **object, uint32_t objectSize, xdrproc_t routine) {
   const bool fault = EnterCall(HostFunction::xdr_pointer);
   if (!Usable(stream) || object == nullptr || routine == nullptr || (fault && stream->x_op != XDR_FREE)) {
      return FALSE;
   }
   bool_t present = *object != nullptr ? TRUE : FALSE;
   if (CodeBool(stream, &present) == FALSE) {
      return FALSE;
   }
   if (present == FALSE) {
      *object = nullptr;
      return TRUE;
   }
   if (*object == nullptr) {
      if (stream->x_op != XDR_DECODE) {
         return FALSE;
      }
      // Zero-filled, so that the record's pointers start null for the routine to allocate.
      *object = static_cast<char *>(calloc(objectSize != 0 ? objectSize : 1, 1));
      if (*object == nullptr) {
         return FALSE;
      }
   }
   const bool_t result = routine(stream, *object);
   if (stream->x_op == XDR_FREE) {
      free(*object);
      *object = nullptr;
   }
   return result;
}

void xdr_free(xdrproc_t routine, void *object) {
   EnterCall(HostFunction::xdr_free);
   if (routine == nullptr) {
      return;
   }
   XDR stream = {};
   stream.x_op = XDR_FREE;
   stream.x_ops = &kFreeOps;
   routine(&stream, object);
}

} // extern "C"
