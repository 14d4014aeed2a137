// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The XDR messages of the autologon commands: one routine per type, serving encode, decode and
// free by the stream's direction. Every message is a union on the protocol version whose only
// arm is an optional reference to the version-1 body.
#pragma once

#include <cstdint>

#include "halvik/xdr.h"

enum AutologonProtocolVersion : int32_t {
   AUTOLOGON_PROTOCOL_V1 = 1,
};

// The bound of every string, in bytes of its UTF-8 form.
constexpr uint32_t kAutologonMaxStringBytes = 256;

struct AutologonRequirementsV1 {
   bool_t requirementFlag;
};

struct AutologonRequirements {
   AutologonProtocolVersion version;
   AutologonRequirementsV1 *body;
};

struct AutologonSetRequestV1 {
   char *userName;
   char *password;
};

struct AutologonSetRequest {
   AutologonProtocolVersion version;
   AutologonSetRequestV1 *body;
};

struct AutologonQueryReplyV1 {
   bool_t enabled;
   char *userName;
};

struct AutologonQueryReply {
   AutologonProtocolVersion version;
   AutologonQueryReplyV1 *body;
};

// xdr_pointer allocates the bodies by these sizes on decode.
static_assert(sizeof(AutologonRequirementsV1) == 4, "the requirements body is one 32-bit boolean");
static_assert(sizeof(AutologonSetRequestV1) == 16, "the set body is two pointers");
static_assert(sizeof(AutologonQueryReplyV1) == 16, "the query body is a boolean, then a pointer at 8");
static_assert(sizeof(AutologonProtocolVersion) == 4, "the version is a 32-bit enumeration");

[[nodiscard]] bool_t xdr_AutologonRequirements(XDR *stream, AutologonRequirements *message);
[[nodiscard]] bool_t xdr_AutologonRequirementsV1(XDR *stream, AutologonRequirementsV1 *body);
[[nodiscard]] bool_t xdr_AutologonSetRequest(XDR *stream, AutologonSetRequest *message);
[[nodiscard]] bool_t xdr_AutologonSetRequestV1(XDR *stream, AutologonSetRequestV1 *body);
[[nodiscard]] bool_t xdr_AutologonQueryReply(XDR *stream, AutologonQueryReply *message);
[[nodiscard]] bool_t xdr_AutologonQueryReplyV1(XDR *stream, AutologonQueryReplyV1 *body);

// A routine in the form the XDR library calls back: xdrproc_t, with the record as void *.
template <typename Record, bool_t (*Routine)(XDR *, Record *)>
bool_t AutologonXdrProc(XDR *stream, void *record) {
   return Routine(stream, static_cast<Record *>(record));
}
