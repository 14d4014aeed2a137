// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// rpcgen's routines, generated from protocol/autologon.x, as the XDR cross-check and workloads
// use them, beside PluginSide.h with the same names.
#pragma once

#include <cstdint>
#include <cstring>

#include "autologon.h"

// After the routines it names.
#include "SideRoutines.h"

namespace side {

inline AutologonRequirementsV1 *&Body(AutologonRequirements &message) {
   return message.AutologonRequirements_u.body;
}
inline AutologonSetRequestV1 *&Body(AutologonSetRequest &message) {
   return message.AutologonSetRequest_u.body;
}
inline AutologonQueryReplyV1 *&Body(AutologonQueryReply &message) {
   return message.AutologonQueryReply_u.body;
}

// The C enumeration has no value but 1, so other words go in and out as raw storage.
template <typename Message>
uint32_t Version(const Message &message) {
   static_assert(sizeof(message.protocolVersion) == sizeof(uint32_t), "the version is a 32-bit enumeration");
   uint32_t word = 0;
   std::memcpy(&word, &message.protocolVersion, sizeof(word));
   return word;
}
template <typename Message>
void SetVersion(Message &message, uint32_t word) {
   static_assert(sizeof(message.protocolVersion) == sizeof(word), "the version is a 32-bit enumeration");
   std::memcpy(&message.protocolVersion, &word, sizeof(word));
}

// As rpcgen's callers pass the routines on.
template <typename Message>
xdrproc_t Proc();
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
