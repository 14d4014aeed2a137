// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Codec.h over one side's adapter: by default the plug-in's message routines over the stand-in
// host's streams, encoding through a DynXdr stream as the command handlers do; with
// XDR_SIDE_RPCGEN rpcgen's routines over libtirpc's memory streams. The two sides' types share
// their names, so each program sees only its own.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Codec.h"
#if defined(XDR_SIDE_RPCGEN)
#include "RpcgenSide.h"
#else
#include "PluginSide.h"
#include "halvik/hostlib.h"
#endif

namespace xdrcheck {
namespace {

template <typename Message>
std::optional<Bytes> EncodeMessage(Message message) {
   std::optional<Bytes> bytes;
#if defined(XDR_SIDE_RPCGEN)
   // Larger than any message with strings of at most 260 bytes.
   constexpr uint32_t kEncodeCapacity = 4096;
   std::unique_ptr<char[]> buffer(new char[kEncodeCapacity]);
   XDR stream = {};
   xdrmem_create(&stream, buffer.get(), kEncodeCapacity, XDR_ENCODE);
   if (side::Code(&stream, &message) != FALSE) {
      bytes.emplace(buffer.get(), buffer.get() + XDR_GETPOS(&stream));
   }
   XDR_DESTROY(&stream);
#else
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      throw std::runtime_error("DynXdr_Create failed");
   }
   if (side::Code(&stream, &message) != FALSE) {
      const auto *start = static_cast<const uint8_t *>(DynXdr_Get(&stream));
      bytes.emplace(start, start + XDR_GETPOS(&stream));
   }
   DynXdr_Destroy(&stream, TRUE);
#endif
   return bytes;
}

template <typename Message>
Record Common(Kind kind, Message &message) {
   Record record;
   record.kind = kind;
   record.version = side::Version(message);
   record.present = side::Body(message) != nullptr;
   return record;
}

Record ToRecord(AutologonRequirements &message) {
   Record record = Common(Kind::Requirements, message);
   if (const AutologonRequirementsV1 *body = side::Body(message)) {
      record.flag = static_cast<uint32_t>(body->requirementFlag);
   }
   return record;
}

Record ToRecord(AutologonSetRequest &message) {
   Record record = Common(Kind::SetRequest, message);
   if (const AutologonSetRequestV1 *body = side::Body(message)) {
      record.userName = body->userName;
      record.password = body->password;
   }
   return record;
}

Record ToRecord(AutologonQueryReply &message) {
   Record record = Common(Kind::QueryReply, message);
   if (const AutologonQueryReplyV1 *body = side::Body(message)) {
      record.flag = static_cast<uint32_t>(body->enabled);
      record.userName = body->userName;
   }
   return record;
}

// From a heap block of exactly the input's size, so that reading past it is a heap overrun.
template <typename Message>
std::optional<Decoding> DecodeMessage(const Bytes &bytes) {
   std::unique_ptr<char[]> input(new char[bytes.size()]);
   std::copy(bytes.begin(), bytes.end(), input.get());
   XDR stream = {};
   xdrmem_create(&stream, input.get(), static_cast<uint32_t>(bytes.size()), XDR_DECODE);
   Message message = {};
   std::optional<Decoding> decoding;
   if (side::Code(&stream, &message) != FALSE) {
      decoding = Decoding{ToRecord(message), XDR_GETPOS(&stream), EncodeMessage(message)};
   }
   XDR_DESTROY(&stream);
   xdr_free(side::Proc<Message>(), &message);
   return decoding;
}

template <typename Message, typename Body>
std::optional<Bytes> EncodeRecord(const Record &record, Body &body) {
   Message message = {};
   side::SetVersion(message, record.version);
   side::Body(message) = record.present ? &body : nullptr;
   return EncodeMessage(message);
}

} // namespace

std::optional<Bytes> Encode(const Record &record) {
   std::string userName = record.userName;
   std::string password = record.password;
   switch (record.kind) {
   case Kind::Requirements: {
      AutologonRequirementsV1 body = {static_cast<bool_t>(record.flag)};
      return EncodeRecord<AutologonRequirements>(record, body);
   }
   case Kind::SetRequest: {
      AutologonSetRequestV1 body = {userName.data(), password.data()};
      return EncodeRecord<AutologonSetRequest>(record, body);
   }
   case Kind::QueryReply: {
      AutologonQueryReplyV1 body = {static_cast<bool_t>(record.flag), userName.data()};
      return EncodeRecord<AutologonQueryReply>(record, body);
   }
   }
   throw std::logic_error("unknown kind");
}

std::optional<Decoding> Decode(Kind kind, const Bytes &bytes) {
   switch (kind) {
   case Kind::Requirements:
      return DecodeMessage<AutologonRequirements>(bytes);
   case Kind::SetRequest:
      return DecodeMessage<AutologonSetRequest>(bytes);
   case Kind::QueryReply:
      return DecodeMessage<AutologonQueryReply>(bytes);
   }
   throw std::logic_error("unknown kind");
}

} // namespace xdrcheck
