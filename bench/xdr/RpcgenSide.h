// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// rpcgen's routines, generated from protocol/autologon.x, as the XDR workloads use them.
#pragma once

#include "autologon.h"

namespace side {

// rpcgen keeps the body in a union member named after the message. Returning the pointer by
// reference lets shared code both attach a body before encoding and test for null after decoding.
inline AutologonRequirementsV1 *&Body(AutologonRequirements &message) {
   return message.AutologonRequirements_u.body;
}
inline AutologonSetRequestV1 *&Body(AutologonSetRequest &message) {
   return message.AutologonSetRequest_u.body;
}
inline AutologonQueryReplyV1 *&Body(AutologonQueryReply &message) {
   return message.AutologonQueryReply_u.body;
}

template <typename Message>
void SetVersion(Message &message) {
   // This is the union's discriminant: the generated routine goes by it when it decides whether to
   // code the body.
   message.protocolVersion = AUTOLOGON_PROTOCOL_V1;
}

// Overloaded on the message type so that templates can call one name. The stream's operation
// decides whether the call encodes or decodes.
inline bool_t Code(XDR *stream, AutologonRequirements *message) {
   return xdr_AutologonRequirements(stream, message);
}
inline bool_t Code(XDR *stream, AutologonSetRequest *message) {
   return xdr_AutologonSetRequest(stream, message);
}
inline bool_t Code(XDR *stream, AutologonQueryReply *message) {
   return xdr_AutologonQueryReply(stream, message);
}

// As rpcgen's callers pass the routines on.
template <typename Message>
xdrproc_t Proc();
// The cast is needed because the generated routine takes a typed message pointer, which xdrproc_t
// does not spell out.
template <>
inline xdrproc_t Proc<AutologonRequirements>() {
   return reinterpret_cast<xdrproc_t>(xdr_AutologonRequirements);
}
template <>
inline xdrproc_t Proc<AutologonSetRequest>() {
   return reinterpret_cast<xdrproc_t>(xdr_AutologonSetRequest);
}
template <>
inline xdrproc_t Proc<AutologonQueryReply>() {
   return reinterpret_cast<xdrproc_t>(xdr_AutologonQueryReply);
}

} // namespace side
