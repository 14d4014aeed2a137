// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Encoding and decoding one autologon message with the host library's streams, for the unit
// tests: encoding through a DynXdr stream, decoding from a heap block of exactly the input's
// size, so that a read past the input is a heap overrun that ASan and valgrind report.
#pragma once

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "AutologonMessages.h"
#include "Wire.h"
#include "halvik/hostlib.h"

namespace unittest {

using testsupport::Bytes;

struct Encoded {
   bool ok = false;
   Bytes bytes; // what the stream holds, also after a failure
};

template <typename Message>
Encoded Encode(bool_t (*routine)(XDR *, Message *), Message message) {
   Encoded encoded;
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      ADD_FAILURE() << "DynXdr_Create failed";
      return encoded;
   }
   encoded.ok = routine(&stream, &message) != FALSE;
   const auto *start = static_cast<const uint8_t *>(DynXdr_Get(&stream));
   encoded.bytes.assign(start, start + XDR_GETPOS(&stream));
   DynXdr_Destroy(&stream, TRUE);
   return encoded;
}

// A heap copy of exactly the bytes; an empty input has a block of its own too.
inline std::unique_ptr<char[]> ExactCopy(const Bytes &bytes) {
   std::unique_ptr<char[]> copy(new char[bytes.size()]);
   if (!bytes.empty()) {
      std::memcpy(copy.get(), bytes.data(), bytes.size());
   }
   return copy;
}

// A message decoded from bytes; what decoding allocated is released at the end of its scope.
template <typename Message, bool_t (*Routine)(XDR *, Message *)>
class Decoded {
public:
   explicit Decoded(const Bytes &bytes) {
      std::unique_ptr<char[]> input = ExactCopy(bytes);
      XDR stream = {};
      xdrmem_create(&stream, input.get(), static_cast<uint32_t>(bytes.size()), XDR_DECODE);
      ok = Routine(&stream, &message) != FALSE;
      consumed = XDR_GETPOS(&stream);
      XDR_DESTROY(&stream);
   }
   ~Decoded() { Free(); }
   Decoded(const Decoded &) = delete;
   Decoded &operator=(const Decoded &) = delete;

   void Free() { xdr_free(AutologonXdrProc<Message, Routine>, &message); }

   bool ok = false;
   uint32_t consumed = 0;
   Message message = {};
};

using DecodedRequirements = Decoded<AutologonRequirements, xdr_AutologonRequirements>;
using DecodedSetRequest = Decoded<AutologonSetRequest, xdr_AutologonSetRequest>;
using DecodedQueryReply = Decoded<AutologonQueryReply, xdr_AutologonQueryReply>;

} // namespace unittest
