// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* The ONC RPC XDR interface of the host library, with the classic record layout:
 * one routine per type serves encode, decode and free, switching on the stream's direction. */
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "halvik/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t bool_t;
typedef int32_t enum_t;

enum xdr_op {
   XDR_ENCODE = 0,
   XDR_DECODE = 1,
   XDR_FREE = 2,
};

typedef struct XDR XDR;

struct xdr_ops {
   bool_t (*x_getlong)(XDR *stream, long *value);
   bool_t (*x_putlong)(XDR *stream, const long *value);
   bool_t (*x_getbytes)(XDR *stream, char *bytes, uint32_t count);
   bool_t (*x_putbytes)(XDR *stream, const char *bytes, uint32_t count);
   uint32_t (*x_getpostn)(XDR *stream);
   bool_t (*x_setpostn)(XDR *stream, uint32_t position);
   int32_t *(*x_inline)(XDR *stream, uint32_t count);
   void (*x_destroy)(XDR *stream); /* null: the stream has nothing to destroy */
   bool_t (*x_control)(XDR *stream, int request, void *info);
};

struct XDR {
   enum xdr_op x_op;
   const struct xdr_ops *x_ops;
   char *x_public;
   void *x_private;
   char *x_base;
   uint32_t x_handy;
};

typedef bool_t (*xdrproc_t)(XDR *stream, void *object);

#define XDR_GETPOS(stream) (*(stream)->x_ops->x_getpostn)(stream)
#define XDR_DESTROY(stream)                                                                                  \
   do {                                                                                                      \
      if ((stream)->x_ops->x_destroy != NULL) {                                                              \
         (*(stream)->x_ops->x_destroy)(stream);                                                              \
      }                                                                                                      \
   } while (0)

HALVIK_API void xdrmem_create(XDR *stream, char *bytes, uint32_t count, enum xdr_op op);
HALVIK_API bool_t xdr_enum(XDR *stream, enum_t *value);
HALVIK_API bool_t xdr_bool(XDR *stream, bool_t *value);
/* The byte count is checked against maxBytes before anything is allocated. On decode a null
 * *text gets a new NUL-terminated copy; on free the text is freed and *text nulled. */
HALVIK_API bool_t xdr_string(XDR *stream, char **text, uint32_t maxBytes);
/* Optional data. On decode with the flag set, a null *object gets a zero-filled record of
 * objectSize bytes; after a failed decode it stays linked for one xdr_free. */
HALVIK_API bool_t xdr_pointer(XDR *stream, char **object, uint32_t objectSize, xdrproc_t routine);
HALVIK_API void xdr_free(xdrproc_t routine, void *object);

#ifdef __cplusplus
}
#endif

static_assert(sizeof(enum xdr_op) == 4, "x_op is a 32-bit enumeration");
static_assert(offsetof(XDR, x_op) == 0, "XDR.x_op must sit at byte 0");
static_assert(offsetof(XDR, x_ops) == 8, "XDR.x_ops must sit at byte 8");
static_assert(offsetof(XDR, x_public) == 16, "XDR.x_public must sit at byte 16");
static_assert(offsetof(XDR, x_private) == 24, "XDR.x_private must sit at byte 24");
static_assert(offsetof(XDR, x_base) == 32, "XDR.x_base must sit at byte 32");
static_assert(offsetof(XDR, x_handy) == 40, "XDR.x_handy must sit at byte 40");
static_assert(sizeof(XDR) == 48, "XDR must be 48 bytes");
static_assert(offsetof(struct xdr_ops, x_getpostn) == 4 * sizeof(void *),
              "x_getpostn is the fifth operation");
static_assert(offsetof(struct xdr_ops, x_destroy) == 7 * sizeof(void *), "x_destroy is the eighth operation");
static_assert(sizeof(struct xdr_ops) == 9 * sizeof(void *), "the operation table holds nine entries");
