// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The set request decoder over the host's argument bytes: where the payload starts, which half
// of the length slot counts, and the release at the end of the decoder's scope.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutologonSetRequestDecoder.h"
#include "CaseTable.h"
#include "MessageCodec.h"
#include "Wire.h"
#include "halvik/control.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using testsupport::Bytes;
using testsupport::Concat;
using testsupport::SetRequestArgs;
using testsupport::Words;

std::vector<std::string> HostCalls() {
   std::vector<std::string> calls;
   for (size_t i = 0; i < HostCalls_Count(); ++i) {
      calls.emplace_back(HostCalls_Get(i));
   }
   return calls;
}

// `count` must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
// The vector comes in by value, so the caller's bytes keep their length.
Bytes WithoutLast(Bytes bytes, size_t count) {
   bytes.resize(bytes.size() - count);
   return bytes;
}

// One request whose argument bytes sit in a heap block of exactly their size, or behind a null
// pointer, with `hostBits` in the upper half of the length slot.
class Request {
public:
   // A null block goes with an empty argument, since the length is still taken from `argument`.
   // The object owns the bytes that `argBytes` points to, so it has to outlive the decoding.
   Request(const Bytes &argument, uint32_t hostBits, bool nullBytes = false)
       : block_(nullBytes ? nullptr : unittest::ExactCopy(argument)) {
      request_.argBytes = block_.get();
      // The widening to 64 bits comes before the shift, as shifting a 32-bit value by 32 is
      // undefined. With 0x80000000 and one byte the slot holds 0x8000000000000001, of which the
      // decoder must count 1.
      request_.argLength = (uint64_t{hostBits} << 32) | argument.size();
   }
   const RpcRequest *Get() const { return &request_; }

private:
   std::unique_ptr<char[]> block_;
   RpcRequest request_ = {};
};

class DecoderTest : public ::testing::Test {
protected:
   void SetUp() override {
      HostFault_Reset();
      HostLog_Clear();
   }
   void TearDown() override { HostFault_Reset(); }
};

struct DecodeCase {
   const char *name;
   Bytes argument; // the first byte included
   uint32_t hostBits = 0;
   bool decodes;
   const char *userName;           // what the body holds after decoding; null: no body
   const char *password = nullptr; // checked when it decodes
};

class SetRequestDecoderCases : public DecoderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(SetRequestDecoderCases, DecodesThePayloadAfterTheFirstByteAndReleasesAtScopeEnd) {
   const DecodeCase &row = GetParam();
   Request request(row.argument, row.hostBits);
   // The inner scope ends the decoder's life while the test goes on, so that the calls its
   // destructor makes can be told from those of decoding: they start at index
   // `callsBeforeRelease`.
   size_t callsBeforeRelease = 0;
   {
      AutologonSetRequestDecoder decoder;
      EXPECT_EQ(decoder.Decode(request.Get()), row.decodes);
      // Looked at after a failed decode too: the truncated rows expect the user name to be there
      // already, the rows that fail earlier expect no body.
      const AutologonSetRequestV1 *body = decoder.Message().body;
      if (row.userName == nullptr) {
         EXPECT_EQ(body, nullptr);
      } else if (body == nullptr) {
         // Not an ASSERT, which would leave the test here and skip the checks on the release.
         ADD_FAILURE() << "no body decoded";
      } else {
         EXPECT_STREQ(body->userName, row.userName);
         if (row.decodes) {
            EXPECT_STREQ(body->password, row.password);
         }
      }
      callsBeforeRelease = HostCalls_Count();
   }
   const std::vector<std::string> calls = HostCalls();
   ASSERT_FALSE(calls.empty());
   EXPECT_EQ(calls.front(), "xdrmem_create");
   EXPECT_EQ(HostCalls_CountOf("xdrmem_create"), 1U);
   ASSERT_GT(calls.size(), callsBeforeRelease);
   EXPECT_EQ(calls[callsBeforeRelease], "xdr_free") << "the release starts with xdr_free";
   // Holds for the failed rows as well: what was allocated before the failure has to be released,
   // and once only.
   EXPECT_EQ(HostCalls_CountOf("xdr_free"), 1U);
}

// The first byte does not change the result (0x00, 0x01 and 0xff decode alike), and bytes left
// over after the message are no error. An XDR string is padded to a multiple of four: "pqrs" has
// no padding, so cutting one byte takes its s, while "secret" fills eight bytes, so cutting five
// leaves "sec". A lone first byte leaves an empty payload, for which a stream is still made.
INSTANTIATE_TEST_SUITE_P(
    Decoder, SetRequestDecoderCases,
    ::testing::Values(
        DecodeCase{.name = "FirstByteZero",
                   .argument = SetRequestArgs("abc", "pw", 0x00),
                   .decodes = true,
                   .userName = "abc",
                   .password = "pw"},
        DecodeCase{.name = "FirstByteFF",
                   .argument = SetRequestArgs("abc", "pw", 0xff),
                   .decodes = true,
                   .userName = "abc",
                   .password = "pw"},
        DecodeCase{.name = "FirstByteOne",
                   .argument = SetRequestArgs("abc", "pw", 0x01),
                   .decodes = true,
                   .userName = "abc",
                   .password = "pw"},
        DecodeCase{.name = "HostBitsInTheSlot",
                   .argument = SetRequestArgs("abc", "pw"),
                   .hostBits = 0xffffffff,
                   .decodes = true,
                   .userName = "abc",
                   .password = "pw"},
        DecodeCase{.name = "BytesAfterTheMessage",
                   .argument = Concat({SetRequestArgs("abc", "pw"), {1, 2, 3}}),
                   .decodes = true,
                   .userName = "abc",
                   .password = "pw"},
        DecodeCase{.name = "OnlyTheFirstByte", .argument = {0x2a}, .decodes = false, .userName = nullptr},
        DecodeCase{.name = "OnlyTheFirstByteWithHostBits",
                   .argument = {0x2a},
                   .hostBits = 0x80000000,
                   .decodes = false,
                   .userName = nullptr},
        DecodeCase{.name = "VersionTwo",
                   .argument = Concat({{0}, Words({2, 1, 0, 0})}),
                   .decodes = false,
                   .userName = nullptr},
        // The payload ends one byte before the password's last: a count that took in one more
        // byte than the argument holds would decode.
        DecodeCase{.name = "OneByteShort",
                   .argument = WithoutLast(SetRequestArgs("abc", "pqrs"), 1),
                   .decodes = false,
                   .userName = "abc"},
        DecodeCase{.name = "StopsInsideThePassword",
                   .argument = WithoutLast(SetRequestArgs("abc", "secret"), 5),
                   .decodes = false,
                   .userName = "abc"}),
    NameOfRow());

struct EmptyCase {
   const char *name;
   bool nullBytes; // else an empty block
   uint32_t hostBits;
};

class SetRequestDecoderWithoutBytes : public DecoderTest, public ::testing::WithParamInterface<EmptyCase> {};

// Without even a first byte there is no payload, and taking one off a zero length would wrap. So
// the decoder has to give up before it creates a stream, and its destructor must then have nothing
// to free. The call list is read after the scope, which covers the destructor too.
TEST_P(SetRequestDecoderWithoutBytes, FailsWithoutMakingAStreamOrCallingXdr) {
   const EmptyCase &row = GetParam();
   Request request({}, row.hostBits, row.nullBytes);
   {
      AutologonSetRequestDecoder decoder;
      EXPECT_FALSE(decoder.Decode(request.Get()));
      EXPECT_EQ(decoder.Message().body, nullptr);
   }
   EXPECT_EQ(HostCalls_CountOf("xdrmem_create"), 0U);
   EXPECT_EQ(HostCalls(), std::vector<std::string>()) << "neither decoding nor the release calls the host";
}

// ExactCopy gives an empty input a non-null pointer, so the last two rows can be caught only by
// the length. With a host bit of 1 the slot is 0x100000000: not zero as a whole, but zero in the
// half that counts.
INSTANTIATE_TEST_SUITE_P(
    Decoder, SetRequestDecoderWithoutBytes,
    ::testing::Values(EmptyCase{.name = "NullBytes", .nullBytes = true, .hostBits = 0},
                      EmptyCase{.name = "EmptyBlockWithHostBits", .nullBytes = false, .hostBits = 0xffffffff},
                      EmptyCase{.name = "EmptyBlockWithLowHostBit", .nullBytes = false, .hostBits = 1}),
    NameOfRow());

} // namespace
