// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// rpcgen's side: the routines it generated from protocol/autologon.x, over libtirpc's memory
// streams. Its types share their names with the plug-in's, so this file sees only its own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Codec.h"
#include "autologon.h"

namespace xdrcheck {
namespace {

// Larger than any message with strings of at most 260 bytes.
constexpr u_int kEncodeCapacity = 4096;

// Only changes the pointer's type to the generic one that xdr_free takes; the routine itself is
// the same one that encodes and decodes.
template <typename Message>
xdrproc_t Proc(bool_t (*routine)(XDR *, Message *)) {
   return reinterpret_cast<xdrproc_t>(routine);
}

// Encodes into a fixed buffer and copies out the bytes up to the stream's position. The memory
// stream refuses writes past its capacity, so a message that does not fit gives nullopt, just like
// one the routine rejects. A 260-byte string takes 4 bytes of length and 260 of data, 264 in all,
// well within the 4096.
template <typename Message, bool_t (*Routine)(XDR *, Message *)>
std::optional<Bytes> EncodeMessage(Message message) {
   std::unique_ptr<char[]> buffer(new char[kEncodeCapacity]);
   XDR stream = {};
   xdrmem_create(&stream, buffer.get(), kEncodeCapacity, XDR_ENCODE);
   std::optional<Bytes> bytes;
   if (Routine(&stream, &message) != FALSE) {
      bytes.emplace(buffer.get(), buffer.get() + xdr_getpos(&stream));
   }
   xdr_destroy(&stream);
   return bytes;
}

// The C enumeration has no value but 1, so other words go in and out as raw storage.
void SetVersion(AutologonProtocolVersion &version, uint32_t word) {
   // The copy below writes four bytes into the enumeration's storage, so a different size would
   // overrun it or leave part of it unset.
   static_assert(sizeof(version) == sizeof(word), "the version is a 32-bit enumeration");
   std::memcpy(&version, &word, sizeof(word));
}

// Counterpart of SetVersion: both copy in native byte order, so a word such as 7 comes back as 7
// without being read as an enumeration value.
uint32_t GetVersion(const AutologonProtocolVersion &version) {
   uint32_t word = 0;
   std::memcpy(&word, &version, sizeof(word));
   return word;
}

// Takes the version and body separately because each generated message type keeps its body in a
// union member with its own name. A null body becomes present = false, and the flag and strings
// stay at their defaults.
template <typename Body>
Record Common(Kind kind, const AutologonProtocolVersion &version, const Body *body) {
   Record record;
   record.kind = kind;
   record.version = GetVersion(version);
   record.present = body != nullptr;
   return record;
}

Record ToRecord(const AutologonRequirements &message) {
   const AutologonRequirementsV1 *body = message.AutologonRequirements_u.body;
   Record record = Common(Kind::Requirements, message.protocolVersion, body);
   if (body != nullptr) {
      record.flag = static_cast<uint32_t>(body->requirementFlag);
   }
   return record;
}

// The strings are copied up to their terminating zero, so the record does not depend on the
// message that DecodeMessage frees afterwards.
Record ToRecord(const AutologonSetRequest &message) {
   const AutologonSetRequestV1 *body = message.AutologonSetRequest_u.body;
   Record record = Common(Kind::SetRequest, message.protocolVersion, body);
   if (body != nullptr) {
      record.userName = body->userName;
      record.password = body->password;
   }
   return record;
}

// The flag is widened to an unsigned word without being reduced to 0 or 1, so a stored 2 would be
// reported as 2.
Record ToRecord(const AutologonQueryReply &message) {
   const AutologonQueryReplyV1 *body = message.AutologonQueryReply_u.body;
   Record record = Common(Kind::QueryReply, message.protocolVersion, body);
   if (body != nullptr) {
      record.flag = static_cast<uint32_t>(body->enabled);
      record.userName = body->userName;
   }
   return record;
}

// From a heap block of exactly the input's size, so that reading past it is a heap overrun.
template <typename Message, bool_t (*Routine)(XDR *, Message *)>
std::optional<Decoding> DecodeMessage(const Bytes &bytes) {
   std::unique_ptr<char[]> input(new char[bytes.size()]);
   std::copy(bytes.begin(), bytes.end(), input.get());
   XDR stream = {};
   xdrmem_create(&stream, input.get(), static_cast<u_int>(bytes.size()), XDR_DECODE);
   // Zeroed so that the routine finds null pointers and allocates what it decodes, and so that
   // xdr_free skips whatever was not reached.
   Message message = {};
   std::optional<Decoding> decoding;
   if (Routine(&stream, &message) != FALSE) {
      // Must come before xdr_free: the copy handed to EncodeMessage shares the decoded body, and
      // ToRecord reads its strings. The position tells how many input bytes were used, which may
      // be fewer than were given.
      decoding = Decoding{ToRecord(message), xdr_getpos(&stream), EncodeMessage<Message, Routine>(message)};
   }
   xdr_destroy(&stream);
   // Runs whether or not decoding succeeded, since a failed routine can leave a partly allocated
   // message behind. The message struct itself is on the stack; only what it points to is freed.
   xdr_free(Proc(Routine), &message);
   return decoding;
}

} // namespace

// Builds the message on the stack, with the body pointing into local string copies that live until
// EncodeMessage returns. Nothing here is allocated by the XDR routines, so no xdr_free is needed.
std::optional<Bytes> Encode(const Record &record) {
   std::string userName = record.userName;
   std::string password = record.password;
   switch (record.kind) {
   case Kind::Requirements: {
      AutologonRequirementsV1 body = {static_cast<bool_t>(record.flag)};
      AutologonRequirements message = {};
      SetVersion(message.protocolVersion, record.version);
      // With present false the body is null, and the record's flag has no effect on the encoding.
      message.AutologonRequirements_u.body = record.present ? &body : nullptr;
      return EncodeMessage<AutologonRequirements, xdr_AutologonRequirements>(message);
   }
   case Kind::SetRequest: {
      AutologonSetRequestV1 body = {userName.data(), password.data()};
      AutologonSetRequest message = {};
      SetVersion(message.protocolVersion, record.version);
      message.AutologonSetRequest_u.body = record.present ? &body : nullptr;
      return EncodeMessage<AutologonSetRequest, xdr_AutologonSetRequest>(message);
   }
   case Kind::QueryReply: {
      AutologonQueryReplyV1 body = {static_cast<bool_t>(record.flag), userName.data()};
      AutologonQueryReply message = {};
      SetVersion(message.protocolVersion, record.version);
      message.AutologonQueryReply_u.body = record.present ? &body : nullptr;
      return EncodeMessage<AutologonQueryReply, xdr_AutologonQueryReply>(message);
   }
   }
   // Reached only by a kind outside the enumeration, as each case above returns.
   throw std::logic_error("unknown kind");
}

std::optional<Decoding> Decode(Kind kind, const Bytes &bytes) {
   switch (kind) {
   case Kind::Requirements:
      return DecodeMessage<AutologonRequirements, xdr_AutologonRequirements>(bytes);
   case Kind::SetRequest:
      return DecodeMessage<AutologonSetRequest, xdr_AutologonSetRequest>(bytes);
   case Kind::QueryReply:
      return DecodeMessage<AutologonQueryReply, xdr_AutologonQueryReply>(bytes);
   }
   throw std::logic_error("unknown kind");
}

} // namespace xdrcheck
