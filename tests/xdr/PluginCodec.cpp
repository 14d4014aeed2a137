// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's side: its message routines over the stand-in host's streams, encoding through a
// DynXdr stream as the command handlers do.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "AutologonMessages.h"
#include "Codec.h"
#include "halvik/hostlib.h"

namespace xdrcheck {
namespace {

// Runs one message routine over a growing stream and copies out exactly the bytes up to the
// stream's position. A routine that returns FALSE gives nullopt, while a stream that cannot be
// created throws, so the two failures stay distinct. The message is passed by value, but its body
// pointer still refers to the caller's data.
template <typename Message, bool_t (*Routine)(XDR *, Message *)>
std::optional<Bytes> EncodeMessage(Message message) {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      throw std::runtime_error("DynXdr_Create failed");
   }
   std::optional<Bytes> bytes;
   if (Routine(&stream, &message) != FALSE) {
      const auto *start = static_cast<const uint8_t *>(DynXdr_Get(&stream));
      bytes.emplace(start, start + XDR_GETPOS(&stream));
   }
   // Follows the copy into bytes, and runs after a failed routine too; TRUE has the stream's own
   // data released with it.
   DynXdr_Destroy(&stream, TRUE);
   return bytes;
}

// The word passes through int32_t, so 4294967295 goes in as -1. The value is not checked against
// the named versions.
AutologonProtocolVersion Version(uint32_t word) {
   return static_cast<AutologonProtocolVersion>(static_cast<int32_t>(word));
}

// Fills what the three kinds share. The flag and strings keep Record's defaults, so an absent body
// leaves them zero and empty.
template <typename Message>
Record Common(Kind kind, const Message &message) {
   Record record;
   record.kind = kind;
   record.version = static_cast<uint32_t>(message.version);
   record.present = message.body != nullptr;
   return record;
}

Record ToRecord(const AutologonRequirements &message) {
   Record record = Common(Kind::Requirements, message);
   if (message.body != nullptr) {
      record.flag = static_cast<uint32_t>(message.body->requirementFlag);
   }
   return record;
}

// Assigning to std::string copies the characters up to the terminating zero, so the record stays
// valid after DecodeMessage frees the message.
Record ToRecord(const AutologonSetRequest &message) {
   Record record = Common(Kind::SetRequest, message);
   if (message.body != nullptr) {
      record.userName = message.body->userName;
      record.password = message.body->password;
   }
   return record;
}

Record ToRecord(const AutologonQueryReply &message) {
   Record record = Common(Kind::QueryReply, message);
   if (message.body != nullptr) {
      record.flag = static_cast<uint32_t>(message.body->enabled);
      record.userName = message.body->userName;
   }
   return record;
}

// From a heap block of exactly the input's size, so that reading past it is a heap overrun.
template <typename Message, bool_t (*Routine)(XDR *, Message *)>
std::optional<Decoding> DecodeMessage(const Bytes &bytes) {
   std::unique_ptr<char[]> input(new char[bytes.size()]);
   std::copy(bytes.begin(), bytes.end(), input.get());
   XDR stream = {};
   xdrmem_create(&stream, input.get(), static_cast<uint32_t>(bytes.size()), XDR_DECODE);
   // Starts zeroed so that pointers the routine never reaches are null when xdr_free walks the
   // message.
   Message message = {};
   std::optional<Decoding> decoding;
   if (Routine(&stream, &message) != FALSE) {
      // Everything is taken while the decoded message is still allocated: the record, the number
      // of input bytes consumed, and the message encoded again, which is nullopt if the routine
      // refuses it.
      decoding = Decoding{ToRecord(message), XDR_GETPOS(&stream), EncodeMessage<Message, Routine>(message)};
   }
   XDR_DESTROY(&stream);
   // Also runs after a failed decode, which may already have allocated part of the message.
   xdr_free(AutologonXdrProc<Message, Routine>, &message);
   return decoding;
}

} // namespace

std::optional<Bytes> Encode(const Record &record) {
   // Local copies give the body writable character pointers, and they outlive the EncodeMessage
   // call that reads them.
   std::string userName = record.userName;
   std::string password = record.password;
   switch (record.kind) {
   case Kind::Requirements: {
      AutologonRequirementsV1 body = {static_cast<bool_t>(record.flag)};
      return EncodeMessage<AutologonRequirements, xdr_AutologonRequirements>(
          {Version(record.version), record.present ? &body : nullptr});
   }
   case Kind::SetRequest: {
      AutologonSetRequestV1 body = {userName.data(), password.data()};
      return EncodeMessage<AutologonSetRequest, xdr_AutologonSetRequest>(
          {Version(record.version), record.present ? &body : nullptr});
   }
   case Kind::QueryReply: {
      AutologonQueryReplyV1 body = {static_cast<bool_t>(record.flag), userName.data()};
      return EncodeMessage<AutologonQueryReply, xdr_AutologonQueryReply>(
          {Version(record.version), record.present ? &body : nullptr});
   }
   }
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
