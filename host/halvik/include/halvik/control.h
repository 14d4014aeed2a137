// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* Controls of the stand-in host library for tests and tools: its log sink, its fault
 * injection and its call journal. Not part of what a plug-in sees. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "halvik/plugin.h"
#include "halvik/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum HostLogLevel {
   HOST_LOG_DEBUG = 1, /* lines written with Debug */
   HOST_LOG_LOG = 2,   /* lines written with Log */
} HostLogLevel;

/* The sink keeps every line in order, for all threads. */
HALVIK_API size_t HostLog_Count(void);
/* Copies line `index` (NUL-terminated, cut to `size` bytes) and its level. Returns the line's
 * full length in bytes, or -1 when there is no such line. */
HALVIK_API ptrdiff_t HostLog_Get(size_t index, int32_t *level, char *text, size_t size);
HALVIK_API void HostLog_Clear(void);

/* Makes the `nth` call from now (1: the next one) of the named host function fail the way its
 * contract allows: null, FALSE, or a refusing stream operation. Returns FALSE for a name that
 * has no failure to inject. Several faults may be armed at once. */
HALVIK_API Bool HostFault_Arm(const char *function, uint32_t nth);
/* Disarms every fault and clears the call journal. */
HALVIK_API void HostFault_Reset(void);

/* The journal of host-library calls since the last reset, in order, for all threads. */
HALVIK_API size_t HostCalls_Count(void);
/* The name of call `index`, or null past the end; names are static. */
HALVIK_API const char *HostCalls_Get(size_t index);
/* How many calls of the named function the journal holds. */
HALVIK_API uint32_t HostCalls_CountOf(const char *function);

/* What RpcChannel_SetRetVals did on the calling thread since the last take. */
typedef struct HostRetVals {
   uint32_t calls; /* how many calls; the fields below describe the last */
   const RpcRequest *request;
   const char *text;
   Bool status;
   const char *replyBefore; /* the reply fields as the call found them */
   uint64_t replyLengthBefore;
   Bool replyOwnedBefore;
} HostRetVals;

/* Copies this thread's record and clears it. */
HALVIK_API void HostRetVals_Take(HostRetVals *record);

#ifdef __cplusplus
}
#endif
