// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's message routines (AutologonMessages.h) as the XDR cross-check and workloads use
// them, beside RpcgenSide.h with the same names. The same source links against the host library
// or against libtirpc: the record layouts agree.
#pragma once

#include "AutologonMessages.h"
#include "AutologonSetRequestDecoder.h"

// After the routines it names.
#include "SideRoutines.h"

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

// The version as its 32-bit word, which may be one the enumeration does not name.
template <typename Message>
uint32_t Version(const Message &message) {
   return static_cast<uint32_t>(message.version);
}
template <typename Message>
void SetVersion(Message &message, uint32_t word) {
   message.version = static_cast<AutologonProtocolVersion>(static_cast<int32_t>(word));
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
