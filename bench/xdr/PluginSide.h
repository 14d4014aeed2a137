// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's message routines (AutologonMessages.h) as the XDR workloads use them. The same
// source links against the host library or against libtirpc: the record layouts agree.
#pragma once

#include "AutologonMessages.h"
#include "AutologonSetRequestDecoder.h"

namespace side {

inline AutologonRequirementsV1 *&Body(AutologonRequirements &message) {
   return message.body;
}
inline AutologonSetRequestV1 *&Body(AutologonSetRequest &message) {
   return message.body;
}
inline AutologonQueryReplyV1 *&Body(AutologonQueryReply &message) {
   return message.body;
}

template <typename Message>
void SetVersion(Message &message) {
   message.version = AUTOLOGON_PROTOCOL_V1;
}

inline bool_t Code(XDR *stream, AutologonRequirements *message) {
   return xdr_AutologonRequirements(stream, message);
}
inline bool_t Code(XDR *stream, AutologonSetRequest *message) {
   return xdr_AutologonSetRequest(stream, message);
}
inline bool_t Code(XDR *stream, AutologonQueryReply *message) {
   return xdr_AutologonQueryReply(stream, message);
}

// The routine as the plug-in hands it to xdr_free.
template <typename Message>
xdrproc_t Proc();
template <>
inline xdrproc_t Proc<AutologonRequirements>() {
   return AutologonXdrProc<AutologonRequirements, xdr_AutologonRequirements>;
}
template <>
inline xdrproc_t Proc<AutologonSetRequest>() {
   return AutologonXdrProc<AutologonSetRequest, xdr_AutologonSetRequest>;
}
template <>
inline xdrproc_t Proc<AutologonQueryReply>() {
   return AutologonXdrProc<AutologonQueryReply, xdr_AutologonQueryReply>;
}

// The set handler's own decoding: the stream over the argument bytes, the wipe of the decoded
// password and the release.
inline bool DecodeAsHandler(const char *args, uint32_t length) {
   RpcRequest request = {};
   request.argBytes = args;
   request.argLength = length;
   AutologonSetRequestDecoder decoder;
   return decoder.Decode(&request) && decoder.Message().body != nullptr;
}

} // namespace side
