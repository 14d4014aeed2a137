// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The memory stream: x_base is the first byte, x_private the cursor, x_handy the bytes left.
#include <string.h>

#include "Calls.h"
#include "Streams.h"
#include "halvik/xdr.h"

namespace {

using halvik::HostFunction;
using halvik::StreamRefuses;

// Reads and writes XDR data in a fixed buffer that the caller supplies. xdrmem_create points the
// stream at the buffer and installs kMemoryOps; each operation then checks the bytes left, copies
// at the cursor and advances. A refused operation leaves cursor and remaining count as they were.
unsigned char *Cursor(const XDR *stream) {
   return static_cast<unsigned char *>(stream->x_private);
}

// Checks nothing itself: callers must have compared count with x_handy first. Cursor and remaining
// count move together, so their end point stays fixed.
void Advance(XDR *stream, uint32_t count) {
   stream->x_private = Cursor(stream) + count;
   stream->x_handy -= count;
}

bool_t GetLong(XDR *stream, long *value) {
   // StreamRefuses stands first, so a call that finds too few bytes still counts towards an armed
   // fault.
   if (StreamRefuses(HostFunction::x_getlong) || stream->x_handy < 4) {
      return FALSE;
   }
   *value = halvik::LongFromWord(halvik::ReadBigEndian32(Cursor(stream)));
   Advance(stream, 4);
   return TRUE;
}

bool_t PutLong(XDR *stream, const long *value) {
   if (StreamRefuses(HostFunction::x_putlong) || stream->x_handy < 4) {
      return FALSE;
   }
   halvik::WriteBigEndian32(Cursor(stream), halvik::WordFromLong(*value));
   Advance(stream, 4);
   return TRUE;
}

bool_t GetBytes(XDR *stream, char *bytes, uint32_t count) {
   if (StreamRefuses(HostFunction::x_getbytes) || stream->x_handy < count) {
      return FALSE;
   }
   // A stream over a null buffer passes the check above with a count of 0, and memcpy must not be
   // given a null pointer.
   if (count != 0) {
      memcpy(bytes, Cursor(stream), count);
   }
   Advance(stream, count);
   return TRUE;
}

bool_t PutBytes(XDR *stream, const char *bytes, uint32_t count) {
   if (StreamRefuses(HostFunction::x_putbytes) || stream->x_handy < count) {
      return FALSE;
   }
   if (count != 0) {
      memcpy(Cursor(stream), bytes, count);
   }
   Advance(stream, count);
   return TRUE;
}

uint32_t GetPosition(XDR *stream) {
   return static_cast<uint32_t>(Cursor(stream) - reinterpret_cast<unsigned char *>(stream->x_base));
}

// Nothing repositions or inlines a memory stream. The slots refuse rather than stay null: callers
// of the classic interface call through them unchecked.
bool_t SetPosition(XDR *, uint32_t) {
   return FALSE;
}

int32_t *Inline(XDR *, uint32_t) {
   return nullptr;
}

// The buffer belongs to whoever called xdrmem_create, so there is nothing to free.
void Destroy(XDR *) {}

bool_t Control(XDR *, int, void *) {
   return FALSE;
}

const xdr_ops kMemoryOps = {GetLong,     PutLong, GetBytes, PutBytes, GetPosition,
                            SetPosition, Inline,  Destroy,  Control};

} // namespace

namespace halvik {

bool IsMemoryStream(const XDR *stream) noexcept {
   // Reads through the pointer unchecked, so the stream must not be null.
   return stream->x_ops == &kMemoryOps;
}

} // namespace halvik

extern "C" {

void xdrmem_create(XDR *stream, char *bytes, uint32_t count, enum xdr_op op) {
   halvik::EnterCall(HostFunction::xdrmem_create);
   if (stream == nullptr) {
      return;
   }
   stream->x_op = op;
   stream->x_ops = &kMemoryOps;
   stream->x_public = nullptr;
   stream->x_private = bytes;
   stream->x_base = bytes;
   // A null buffer counts as empty whatever count says, so reads and writes of one byte or more
   // are refused before the cursor is used.
   stream->x_handy = bytes != nullptr ? count : 0;
}

} // extern "C"
