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
#include "halvikstub/control.h"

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

Bytes WithoutLast(Bytes bytes, size_t count) {
   bytes.resize(bytes.size() - count);
   return bytes;
}

// One request whose argument bytes sit in a heap block of exactly their size, or behind a null
// pointer, with `hostBits` in the upper half of the length slot.
class Request {
public:
   Request(const Bytes &argument, uint32_t hostBits, bool nullBytes = false)
       : block_(nullBytes ? nullptr : unittest::ExactCopy(argument)) {
      request_.argBytes = block_.get();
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
   uint32_t hostBits;
   bool decodes;
   const char *userName; // what the body holds after decoding; null: no body
   const char *password; // checked when it decodes
};

class SetRequestDecoderCases : public DecoderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(SetRequestDecoderCases, DecodesThePayloadAfterTheFirstByteAndReleasesAtScopeEnd) {
   const DecodeCase &row = GetParam();
   Request request(row.argument, row.hostBits);
   size_t callsBeforeRelease = 0;
   {
      AutologonSetRequestDecoder decoder;
      EXPECT_EQ(decoder.Decode(request.Get()), row.decodes);
      const AutologonSetRequestV1 *body = decoder.Message().body;
      if (row.userName == nullptr) {
         EXPECT_EQ(body, nullptr);
      } else if (body == nullptr) {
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
   EXPECT_EQ(HostCalls_CountOf("xdr_free"), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, SetRequestDecoderCases,
    ::testing::Values(
        DecodeCase{"FirstByteZero", SetRequestArgs("abc", "pw", 0x00), 0, true, "abc", "pw"},
        DecodeCase{"FirstByteFF", SetRequestArgs("abc", "pw", 0xff), 0, true, "abc", "pw"},
        DecodeCase{"FirstByteOne", SetRequestArgs("abc", "pw", 0x01), 0, true, "abc", "pw"},
        DecodeCase{"HostBitsInTheSlot", SetRequestArgs("abc", "pw"), 0xffffffff, true, "abc", "pw"},
        DecodeCase{"BytesAfterTheMessage", Concat({SetRequestArgs("abc", "pw"), {1, 2, 3}}), 0, true, "abc",
                   "pw"},
        DecodeCase{"OnlyTheFirstByte", {0x2a}, 0, false, nullptr, nullptr},
        DecodeCase{"OnlyTheFirstByteWithHostBits", {0x2a}, 0x80000000, false, nullptr, nullptr},
        DecodeCase{"VersionTwo", Concat({{0}, Words({2, 1, 0, 0})}), 0, false, nullptr, nullptr},
        // The payload ends one byte before the password's last: a count that took in one more
        // byte than the argument holds would decode.
        DecodeCase{"OneByteShort", WithoutLast(SetRequestArgs("abc", "pqrs"), 1), 0, false, "abc", nullptr},
        DecodeCase{"StopsInsideThePassword", WithoutLast(SetRequestArgs("abc", "secret"), 5), 0, false, "abc",
                   nullptr}),
    NameOfRow());

struct EmptyCase {
   const char *name;
   bool nullBytes;
   uint32_t hostBits;
};

class SetRequestDecoderWithoutBytes : public DecoderTest, public ::testing::WithParamInterface<EmptyCase> {};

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

INSTANTIATE_TEST_SUITE_P(Decoder, SetRequestDecoderWithoutBytes,
                         ::testing::Values(EmptyCase{"NullBytes", true, 0},
                                           EmptyCase{"EmptyBlockWithHostBits", false, 0xffffffff},
                                           EmptyCase{"EmptyBlockWithLowHostBit", false, 1}),
                         NameOfRow());

} // namespace
