// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// fuzz_messages: the first byte picks a message (its value modulo 3: requirements, set request,
// query reply); the rest is decoded with the plug-in's routine over a memory stream. What
// decodes is encoded again with DynXdr, the encoding decoded and encoded once more: both
// records and both encodings must agree, and the decoder must agree with a hand parser of the
// same bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "AutologonMessages.h"
#include "FuzzSupport.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"

namespace {

using fuzzsupport::Bytes;
using fuzzsupport::CString;

// A null on either side counts as a difference, so a body that lacks a string fails the caller's
// check instead of reaching strcmp.
bool SameText(const char *a, const char *b) {
   return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool IsBool(bool_t value) {
   return value == TRUE || value == FALSE;
}

// A decoded text within the bound, equal to the parsed bytes up to their first NUL.
bool TextMatches(const char *text, const std::string &raw) {
   // The decoded text is a C string, so the raw bytes are cut at their first NUL before comparing:
   // raw "ab\0cd" matches the text "ab".
   return text != nullptr && std::strlen(text) <= fuzzsupport::kStringBound && CString(raw) == text;
}

// Each of the three kinds pairs a message type and its XDR routine with a hand parser, a check of
// the decoded record against the parse, and a comparison of two records. The templates below reach
// a message only through these members.
struct Requirements {
   using Message = AutologonRequirements;
   // A constant expression, because Free passes it on as a template argument.
   static constexpr bool_t (*kRoutine)(XDR *, Message *) = xdr_AutologonRequirements;

   static std::optional<fuzzsupport::ParsedRequirements> Parse(fuzzsupport::WireReader &in) {
      return fuzzsupport::ParseRequirements(in);
   }
   static bool Matches(const Message &message, const fuzzsupport::ParsedRequirements &parsed) {
      // Comparing presence first lets the next statement read the body whenever the pointer is not
      // null.
      if ((message.body != nullptr) != parsed.bodyPresent) {
         return false;
      }
      return message.body == nullptr || (IsBool(message.body->requirementFlag) &&
                                         (message.body->requirementFlag == TRUE) == parsed.requirementFlag);
   }
   static bool Same(const Message &a, const Message &b) {
      if (a.version != b.version || (a.body == nullptr) != (b.body == nullptr)) {
         return false;
      }
      return a.body == nullptr || a.body->requirementFlag == b.body->requirementFlag;
   }
};

struct SetRequest {
   using Message = AutologonSetRequest;
   static constexpr bool_t (*kRoutine)(XDR *, Message *) = xdr_AutologonSetRequest;

   static std::optional<fuzzsupport::ParsedSetRequest> Parse(fuzzsupport::WireReader &in) {
      return fuzzsupport::ParseSetRequest(in);
   }
   static bool Matches(const Message &message, const fuzzsupport::ParsedSetRequest &parsed) {
      if ((message.body != nullptr) != parsed.bodyPresent) {
         return false;
      }
      return message.body == nullptr || (TextMatches(message.body->userName, parsed.userName) &&
                                         TextMatches(message.body->password, parsed.password));
   }
   static bool Same(const Message &a, const Message &b) {
      if (a.version != b.version || (a.body == nullptr) != (b.body == nullptr)) {
         return false;
      }
      return a.body == nullptr ||
             (SameText(a.body->userName, b.body->userName) && SameText(a.body->password, b.body->password));
   }
};

struct QueryReply {
   using Message = AutologonQueryReply;
   static constexpr bool_t (*kRoutine)(XDR *, Message *) = xdr_AutologonQueryReply;

   static std::optional<fuzzsupport::ParsedQueryReply> Parse(fuzzsupport::WireReader &in) {
      return fuzzsupport::ParseQueryReply(in);
   }
   static bool Matches(const Message &message, const fuzzsupport::ParsedQueryReply &parsed) {
      if ((message.body != nullptr) != parsed.bodyPresent) {
         return false;
      }
      return message.body == nullptr ||
             (IsBool(message.body->enabled) && (message.body->enabled == TRUE) == parsed.enabled &&
              TextMatches(message.body->userName, parsed.userName));
   }
   static bool Same(const Message &a, const Message &b) {
      if (a.version != b.version || (a.body == nullptr) != (b.body == nullptr)) {
         return false;
      }
      return a.body == nullptr ||
             (a.body->enabled == b.body->enabled && SameText(a.body->userName, b.body->userName));
   }
};

// The message starts zeroed, so its body pointer is null before the routine runs and Free can be
// called whether or not decoding succeeded.
template <typename Kind>
struct Decoded {
   bool ok = false;
   uint32_t consumed = 0;
   typename Kind::Message message = {};
};

template <typename Kind>
void Decode(const char *bytes, size_t size, Decoded<Kind> &decoded) {
   XDR stream = {};
   // The const_cast only satisfies the parameter type; a stream opened with XDR_DECODE reads from
   // the buffer.
   xdrmem_create(&stream, const_cast<char *>(bytes), static_cast<uint32_t>(size), XDR_DECODE);
   decoded.ok = Kind::kRoutine(&stream, &decoded.message) != FALSE;
   // Taken while the stream still exists, and after failures too, so the bound below holds for
   // rejected input as well.
   decoded.consumed = XDR_GETPOS(&stream);
   XDR_DESTROY(&stream);
   FUZZ_CHECK(decoded.consumed <= size);
}

template <typename Kind>
void Free(Decoded<Kind> &decoded) {
   xdr_free(AutologonXdrProc<typename Kind::Message, Kind::kRoutine>, &decoded.message);
   FUZZ_CHECK(decoded.message.body == nullptr);
}

template <typename Kind>
Bytes Encode(typename Kind::Message &message) {
   XDR stream = {};
   FUZZ_CHECK(DynXdr_Create(&stream) != nullptr);
   const bool ok = Kind::kRoutine(&stream, &message) != FALSE;
   const auto *start = static_cast<const uint8_t *>(DynXdr_Get(&stream));
   // The bytes are copied out because the buffer belongs to the stream, which is destroyed next;
   // the result of the routine is checked only after that.
   Bytes bytes(start, start + XDR_GETPOS(&stream));
   DynXdr_Destroy(&stream, TRUE);
   FUZZ_CHECK(ok); // a record that decoded always encodes
   return bytes;
}

template <typename Kind>
void RoundTrip(const uint8_t *data, size_t size) {
   fuzzsupport::WireReader reader(data, size);
   const auto parsed = Kind::Parse(reader);

   std::unique_ptr<char[]> input = fuzzsupport::ExactCopy(data, size);
   Decoded<Kind> first;
   Decode(input.get(), size, first);
   FUZZ_CHECK(first.ok == parsed.has_value());
   if (!first.ok) {
      // Decoding may stop after the body was allocated, for example when the password is cut
      // short, so a rejected record is released too.
      Free(first);
      return;
   }
   FUZZ_CHECK(first.message.version == AUTOLOGON_PROTOCOL_V1);
   // Bytes after the message are allowed: both decoders must stop at the same position, not at the
   // end of the input.
   FUZZ_CHECK(first.consumed == reader.Position());
   FUZZ_CHECK(Kind::Matches(first.message, *parsed));

   const Bytes encoded = Encode<Kind>(first.message);
   // A string with a NUL gets shorter when encoded again: "ab\0cd" takes 4 + 5 + 3 = 12 bytes, its
   // text "ab" only 4 + 2 + 2 = 8.
   FUZZ_CHECK(encoded.size() <= first.consumed);
   if (reader.Canonical()) {
      // The memcmp stays inside `data`, since the encoding is no longer than the consumed bytes,
      // which Decode has checked against the size.
      FUZZ_CHECK(std::memcmp(encoded.data(), data, encoded.size()) == 0 && encoded.size() == first.consumed);
   }

   std::unique_ptr<char[]> again = fuzzsupport::ExactCopy(encoded.data(), encoded.size());
   Decoded<Kind> second;
   Decode(again.get(), encoded.size(), second);
   // Unlike the fuzz input, an encoding has no trailing bytes, so all of it must be consumed.
   FUZZ_CHECK(second.ok && second.consumed == encoded.size());
   FUZZ_CHECK(Kind::Same(first.message, second.message));
   FUZZ_CHECK(Encode<Kind>(second.message) == encoded);

   Free(first);
   Free(second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
   // Without a first byte there is no selector to read. An input of one byte goes on with an empty
   // message, which both decoders must reject.
   if (size == 0) {
      return 0;
   }
   // The host journals every call; start each input with an empty journal.
   HostFault_Reset();
   // A first byte of 4 gives 4 % 3 = 1, a set request.
   switch (data[0] % 3) {
   case 0:
      RoundTrip<Requirements>(data + 1, size - 1);
      break;
   case 1:
      RoundTrip<SetRequest>(data + 1, size - 1);
      break;
   default:
      RoundTrip<QueryReply>(data + 1, size - 1);
      break;
   }
   return 0;
}
