// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonMessages.h"

namespace {

// The message routine of every message: the version, its test in every direction (a record
// whose decoding stopped at the version word has no body to release), then the body.
template <typename Message, typename Body, bool_t (*BodyRoutine)(XDR *, Body *)>
bool_t VersionedMessage(XDR *stream, Message *message) {
   // The stream works on an enum_t copy, since xdr_enum takes an enum_t pointer. Encoding reads
   // the copy, decoding overwrites it, and freeing leaves it as it was.
   enum_t version = message->version;
   if (!xdr_enum(stream, &version)) {
      return FALSE;
   }
   // Stored before the test, so a message decoded with version 2 keeps that 2 and a null body
   // stays null. A later free then stops at the same test.
   message->version = static_cast<AutologonProtocolVersion>(version);
   if (version != AUTOLOGON_PROTOCOL_V1) {
      return FALSE;
   }
   // xdr_pointer takes a char pointer, so the body goes through a local one. The result is written
   // back even on failure: a body allocated before a field failed to decode stays reachable for
   // the freeing pass, and freeing leaves null here.
   char *body = reinterpret_cast<char *>(message->body);
   bool_t done = xdr_pointer(stream, &body, sizeof(Body), AutologonXdrProc<Body, BodyRoutine>);
   message->body = reinterpret_cast<Body *>(body);
   return done;
}

} // namespace

bool_t xdr_AutologonRequirementsV1(XDR *stream, AutologonRequirementsV1 *body) {
   return xdr_bool(stream, &body->requirementFlag);
}

bool_t xdr_AutologonRequirements(XDR *stream, AutologonRequirements *message) {
   return VersionedMessage<AutologonRequirements, AutologonRequirementsV1, xdr_AutologonRequirementsV1>(
       stream, message);
}

bool_t xdr_AutologonSetRequestV1(XDR *stream, AutologonSetRequestV1 *body) {
   // The order is the wire order. A name over 256 bytes fails at once and the password is not
   // processed.
   return xdr_string(stream, &body->userName, kAutologonMaxStringBytes) &&
          xdr_string(stream, &body->password, kAutologonMaxStringBytes);
}

bool_t xdr_AutologonSetRequest(XDR *stream, AutologonSetRequest *message) {
   return VersionedMessage<AutologonSetRequest, AutologonSetRequestV1, xdr_AutologonSetRequestV1>(stream,
                                                                                                  message);
}

bool_t xdr_AutologonQueryReplyV1(XDR *stream, AutologonQueryReplyV1 *body) {
   return xdr_bool(stream, &body->enabled) && xdr_string(stream, &body->userName, kAutologonMaxStringBytes);
}

bool_t xdr_AutologonQueryReply(XDR *stream, AutologonQueryReply *message) {
   return VersionedMessage<AutologonQueryReply, AutologonQueryReplyV1, xdr_AutologonQueryReplyV1>(stream,
                                                                                                  message);
}
