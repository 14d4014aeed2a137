// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* The records a plug-in hands to the host, and the one entry point the host calls.
 * Both sides of one 64-bit process read them byte for byte, so every offset is fixed. */
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <glib.h>

#include "halvik/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One command request, owned by the host for the length of one handler call. */
typedef struct RpcRequest {
   void *hostContext; /* the host's: a plug-in neither reads nor writes it */
   const char *argBytes;
   uint64_t argLength; /* the count in an 8-byte slot: a plug-in reads its low 32 bits, unsigned */
   const char *reply;
   uint64_t replyLength;
   Bool replyOwned; /* TRUE: the host frees reply with free() */
   /* any host fields behind this one are the host's */
} RpcRequest;

typedef Bool (*RpcCommandHandler)(RpcRequest *request);
typedef GArray *(*SignalHandler)(void *source, void *context, Bool set, void *pluginData);

enum {
   REGISTRATION_RPC_COMMANDS = 1,
   REGISTRATION_SIGNALS = 2,
};

typedef struct RegistrationEntry {
   int32_t kind;
   GArray *entries;
} RegistrationEntry;

typedef struct RpcCommandEntry {
   const char *commandName;
   RpcCommandHandler handler;
   uint8_t hostFields[32]; /* the host's; zero in every row */
} RpcCommandEntry;

typedef struct SignalHookEntry {
   const char *signalName;
   SignalHandler handler;
   void *hostField; /* the host's; zero */
} SignalHookEntry;

typedef struct CapabilityRecord {
   int32_t kind;
   const char *capabilityName;
   int32_t capabilityNumber;
   int32_t capabilityValue;
} CapabilityRecord;

typedef struct PluginDescriptor {
   const char *pluginName;
   GArray *registrations;
   void *hostTail[8]; /* the host's; a plug-in leaves it zero, and a host reads no further */
} PluginDescriptor;

typedef PluginDescriptor *(*HalvikOnLoadFn)(void *hostContext);

/* The plug-in's only export (ordinal 1 in the Windows DLL). Null when it cannot register. */
#if defined(_WIN32)
PluginDescriptor *HalvikOnLoad(void *hostContext);
#else
__attribute__((visibility("default"))) PluginDescriptor *HalvikOnLoad(void *hostContext);
#endif

#ifdef __cplusplus
}
#endif

#define HALVIK_CHECK_OFFSET(type, field, offset)                                                             \
   static_assert(offsetof(type, field) == (offset), #type "." #field " must sit at byte " #offset)
#define HALVIK_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type " must be " #size " bytes")

HALVIK_CHECK_OFFSET(RpcRequest, hostContext, 0);
HALVIK_CHECK_OFFSET(RpcRequest, argBytes, 8);
HALVIK_CHECK_OFFSET(RpcRequest, argLength, 16);
HALVIK_CHECK_OFFSET(RpcRequest, reply, 24);
HALVIK_CHECK_OFFSET(RpcRequest, replyLength, 32);
HALVIK_CHECK_OFFSET(RpcRequest, replyOwned, 40);
/* C++ names a member's size directly, which keeps -Wold-style-cast quiet for C++ includers. */
#ifdef __cplusplus
#define HALVIK_MEMBER_SIZE(type, field) sizeof(type::field)
#else
#define HALVIK_MEMBER_SIZE(type, field) sizeof(((type *)0)->field)
#endif
static_assert(HALVIK_MEMBER_SIZE(RpcRequest, replyOwned) == 4, "replyOwned is a 32-bit boolean");
static_assert(HALVIK_MEMBER_SIZE(RpcRequest, argLength) == 8, "argLength is an 8-byte slot");

HALVIK_CHECK_OFFSET(RegistrationEntry, kind, 0);
HALVIK_CHECK_OFFSET(RegistrationEntry, entries, 8);
HALVIK_CHECK_SIZE(RegistrationEntry, 16);

HALVIK_CHECK_OFFSET(RpcCommandEntry, commandName, 0);
HALVIK_CHECK_OFFSET(RpcCommandEntry, handler, 8);
HALVIK_CHECK_OFFSET(RpcCommandEntry, hostFields, 16);
HALVIK_CHECK_SIZE(RpcCommandEntry, 48);

HALVIK_CHECK_OFFSET(SignalHookEntry, signalName, 0);
HALVIK_CHECK_OFFSET(SignalHookEntry, handler, 8);
HALVIK_CHECK_OFFSET(SignalHookEntry, hostField, 16);
HALVIK_CHECK_SIZE(SignalHookEntry, 24);

HALVIK_CHECK_OFFSET(CapabilityRecord, kind, 0);
HALVIK_CHECK_OFFSET(CapabilityRecord, capabilityName, 8);
HALVIK_CHECK_OFFSET(CapabilityRecord, capabilityNumber, 16);
HALVIK_CHECK_OFFSET(CapabilityRecord, capabilityValue, 20);
HALVIK_CHECK_SIZE(CapabilityRecord, 24);

HALVIK_CHECK_OFFSET(PluginDescriptor, pluginName, 0);
HALVIK_CHECK_OFFSET(PluginDescriptor, registrations, 8);
HALVIK_CHECK_OFFSET(PluginDescriptor, hostTail, 16);
HALVIK_CHECK_SIZE(PluginDescriptor, 80);
