// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The message routines by message type, for code written once for both sides: the plug-in's
// (AutologonMessages.h) and rpcgen's (autologon.h) share names and signatures. PluginSide.h and
// RpcgenSide.h include it after their side's declarations.
#pragma once

namespace side {

inline bool_t Code(XDR *stream, AutologonRequirements *message) {
   return xdr_AutologonRequirements(stream, message);
}
inline bool_t Code(XDR *stream, AutologonSetRequest *message) {
   return xdr_AutologonSetRequest(stream, message);
}
inline bool_t Code(XDR *stream, AutologonQueryReply *message) {
   return xdr_AutologonQueryReply(stream, message);
}

} // namespace side
