// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* The host support library (halvik.dll) as a plug-in sees it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <glib.h>

#include "halvik/plugin.h"
#include "halvik/types.h"
#include "halvik/xdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encoding code of the Unicode conversions. */
#define HALVIK_ENCODING_UTF16LE 1

/* printf-style lines at debug and log level. The Windows C run-time's rules apply: %lx, %#lx
 * and %lu take 32-bit numbers, %S a NUL-terminated UTF-16 string. */
HALVIK_API void Debug(const char *format, ...);
HALVIK_API void Log(const char *format, ...);

/* The text becomes the request's reply, with the given status; the text is never freed. */
HALVIK_API Bool RpcChannel_SetRetVals(RpcRequest *request, const char *text, Bool status);

/* A new GArray holding a copy of the rows; null on failure. Freed with g_array_free(a, TRUE). */
HALVIK_API GArray *Halvik_WrapArray(void *rows, uint32_t rowSize, uint32_t rowCount);

/* NUL-terminated UTF-8 to a new NUL-terminated UTF-16 copy; null for malformed input.
 * Freed with free(). */
HALVIK_API void *Unicode_GetAllocBytes(const char *text, int32_t encoding);
/* UTF-16 (length in bytes, or -1 up to the NUL) to a new NUL-terminated UTF-8 copy; null for
 * malformed input. Freed with free(). */
HALVIK_API char *Unicode_AllocWithLength(const void *text, ptrdiff_t length, int32_t encoding);

/* A growable encode stream on an all-zero record; null on failure. */
HALVIK_API XDR *DynXdr_Create(XDR *stream);
/* The first encoded byte. */
HALVIK_API void *DynXdr_Get(XDR *stream);
/* Releases the stream, and its buffer when freeBuffer is TRUE; with FALSE the buffer stays
 * valid and is freed with free() by whoever owns it. */
HALVIK_API void DynXdr_Destroy(XDR *stream, Bool freeBuffer);

#ifdef __cplusplus
}
#endif
