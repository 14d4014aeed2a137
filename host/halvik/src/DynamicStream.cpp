// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The growable encode stream behind DynXdr_*: a malloc'd buffer that x_private's state owns.
#include <stdlib.h>
#include <string.h>

#include "Calls.h"
#include "Streams.h"
#include "halvik/hostlib.h"

namespace {

using halvik::HostFunction;
using halvik::StreamRefuses;

// Encodes into a heap buffer that grows as data arrives. DynXdr_Create hangs a Buffer on x_private
// and installs kDynamicOps, through which the XDR routines then write; each write reserves room,
// fills it and advances the position. DynXdr_Get hands out the bytes, and DynXdr_Destroy frees the
// state and, if asked, the bytes. A caller that wants to keep the bytes must fetch them before
// destroying the stream, since the state that points to them is gone afterwards.
constexpr uint32_t kInitialCapacity = 256;

struct Buffer {
   // Growth may move this block, so a pointer from DynXdr_Get or Inline holds only until a later
   // write has to grow it.
   unsigned char *bytes;
   uint32_t position;
   uint32_t end; // bytes written; setpostn may move the position back within them
   uint32_t capacity;
};

Buffer *State(const XDR *stream) {
   return static_cast<Buffer *>(stream->x_private);
}

// Room for count bytes at the position, or null when the buffer cannot grow that far.
unsigned char *Reserve(Buffer *buffer, uint32_t count) {
   // Added in 64 bits, so that a sum past UINT32_MAX is seen and refused instead of wrapping to a
   // small number.
   const uint64_t needed = static_cast<uint64_t>(buffer->position) + count;
   if (needed > UINT32_MAX) {
      return nullptr;
   }
   if (needed > buffer->capacity) {
      // Doubling keeps reallocations rare, and a larger need wins: at position 254 of 256, 4 more
      // bytes need 258 and get 512, while 1000 more need 1254 and get 1254.
      uint64_t capacity = static_cast<uint64_t>(buffer->capacity) * 2;
      if (capacity < needed) {
         capacity = needed;
      }
      // Still enough after the cut, because needed was checked against the same limit above.
      if (capacity > UINT32_MAX) {
         capacity = UINT32_MAX;
      }
      void *grown = realloc(buffer->bytes, static_cast<size_t>(capacity));
      // realloc leaves the old block in place when it fails, so the buffer stays valid with what
      // was written so far.
      if (grown == nullptr) {
         return nullptr;
      }
      buffer->bytes = static_cast<unsigned char *>(grown);
      buffer->capacity = static_cast<uint32_t>(capacity);
   }
   return buffer->bytes + buffer->position;
}

void Advance(Buffer *buffer, uint32_t count) {
   buffer->position += count;
   // After a move back, end stays put until the position passes it: with 12 bytes written, going
   // to 0 and writing 4 gives position 4 and end 12.
   if (buffer->end < buffer->position) {
      buffer->end = buffer->position;
   }
}

// An encode stream never reads; the calls still count, as on every stream.
bool_t GetLong(XDR *, long *) {
   StreamRefuses(HostFunction::x_getlong);
   return FALSE;
}

bool_t GetBytes(XDR *, char *, uint32_t) {
   StreamRefuses(HostFunction::x_getbytes);
   return FALSE;
}

bool_t PutLong(XDR *stream, const long *value) {
   Buffer *buffer = State(stream);
   // The refusal is asked first, so the call counts even on a stream whose state has been
   // released.
   if (StreamRefuses(HostFunction::x_putlong) || buffer == nullptr) {
      return FALSE;
   }
   unsigned char *room = Reserve(buffer, 4);
   if (room == nullptr) {
      return FALSE;
   }
   halvik::WriteBigEndian32(room, halvik::WordFromLong(*value));
   Advance(buffer, 4);
   return TRUE;
}

bool_t PutBytes(XDR *stream, const char *bytes, uint32_t count) {
   Buffer *buffer = State(stream);
   if (StreamRefuses(HostFunction::x_putbytes) || buffer == nullptr) {
      return FALSE;
   }
   unsigned char *room = Reserve(buffer, count);
   if (room == nullptr) {
      return FALSE;
   }
   if (count != 0) {
      memcpy(room, bytes, count);
   }
   Advance(buffer, count);
   return TRUE;
}

uint32_t GetPosition(XDR *stream) {
   const Buffer *buffer = State(stream);
   return buffer != nullptr ? buffer->position : 0;
}

bool_t SetPosition(XDR *stream, uint32_t position) {
   Buffer *buffer = State(stream);
   // Moving to end itself is allowed, which returns to appending after an earlier word was
   // rewritten.
   if (buffer == nullptr || position > buffer->end) {
      return FALSE;
   }
   buffer->position = position;
   return TRUE;
}

int32_t *Inline(XDR *stream, uint32_t count) {
   Buffer *buffer = State(stream);
   if (buffer == nullptr) {
      return nullptr;
   }
   unsigned char *room = Reserve(buffer, count);
   if (room == nullptr) {
      return nullptr;
   }
   // The room may hold uninitialised or earlier bytes; zeroing makes whatever the caller leaves
   // unfilled predictable.
   memset(room, 0, count);
   Advance(buffer, count);
   return reinterpret_cast<int32_t *>(room);
}

void Release(XDR *stream, bool freeBytes) {
   Buffer *buffer = State(stream);
   if (buffer == nullptr) {
      return;
   }
   if (freeBytes) {
      free(buffer->bytes);
   }
   free(buffer);
   // With the state null, the operations above refuse and a second destroy does nothing.
   stream->x_private = nullptr;
}

void Destroy(XDR *stream) {
   // Destroying through the operations table has no flag to pass, so the bytes go too;
   // DynXdr_Destroy is the way to keep them.
   Release(stream, true);
}

bool_t Control(XDR *, int, void *) {
   return FALSE;
}

const xdr_ops kDynamicOps = {GetLong,     PutLong, GetBytes, PutBytes, GetPosition,
                             SetPosition, Inline,  Destroy,  Control};

bool IsDynamic(const XDR *stream) {
   // The address of the table identifies the stream kind, which must be known before x_private is
   // read as a Buffer.
   return stream != nullptr && stream->x_ops == &kDynamicOps;
}

} // namespace

extern "C" {

XDR *DynXdr_Create(XDR *stream) {
   if (halvik::EnterCall(HostFunction::DynXdr_Create) || stream == nullptr) {
      return nullptr;
   }
   Buffer *buffer = static_cast<Buffer *>(malloc(sizeof(Buffer)));
   // Allocated up front, so that DynXdr_Get has a buffer to return before anything is encoded.
   unsigned char *bytes = static_cast<unsigned char *>(malloc(kInitialCapacity));
   if (buffer == nullptr || bytes == nullptr) {
      // Either allocation may have succeeded alone; free ignores the null one. The caller's stream
      // has not been touched yet.
      free(buffer);
      free(bytes);
      return nullptr;
   }
   *buffer = Buffer{bytes, 0, 0, kInitialCapacity};
   stream->x_op = XDR_ENCODE;
   stream->x_ops = &kDynamicOps;
   stream->x_public = nullptr;
   stream->x_private = buffer;
   stream->x_base = nullptr;
   stream->x_handy = 0;
   return stream;
}

void *DynXdr_Get(XDR *stream) {
   if (halvik::EnterCall(HostFunction::DynXdr_Get) || !IsDynamic(stream) || State(stream) == nullptr) {
      return nullptr;
   }
   return State(stream)->bytes;
}

void DynXdr_Destroy(XDR *stream, Bool freeBuffer) {
   halvik::EnterCall(HostFunction::DynXdr_Destroy);
   if (IsDynamic(stream)) {
      // With freeBuffer FALSE the bytes belong to the caller, who releases them with free.
      Release(stream, freeBuffer != FALSE);
   }
}

} // extern "C"
