// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The three messages on the wire: their exact bytes, the version gate in every direction, the
// string bounds, and what a failed decode leaves for one xdr_free.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "AutologonMessages.h"
#include "CaseTable.h"
#include "MessageCodec.h"
#include "Wire.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using testsupport::Bytes;
using testsupport::Concat;
using testsupport::Words;
using unittest::Decoded;
using unittest::Encode;
using unittest::Encoded;

Bytes String(const std::string &text) {
   Bytes out;
   testsupport::PutString(out, text);
   return out;
}

// The message is built without the encoder, so it can also hold strings the encoder refuses. The
// leading words are version 1 and the body's present flag. "abc" and "secret" give 8 + (4 + 4) +
// (4 + 8) = 28 bytes.
Bytes SetRequestBytes(const std::string &userName, const std::string &password) {
   return Concat({Words({1, 1}), String(userName), String(password)});
}

std::string Repeated(const std::string &piece, size_t count) {
   std::string text;
   for (size_t i = 0; i < count; ++i) {
      text += piece;
   }
   return text;
}

// A malloc'd copy, as decoding allocates the strings it links into a body.
char *HeapText(const char *text) {
   // The extra byte carries the NUL, which the copy below takes along.
   const size_t size = std::strlen(text) + 1;
   char *copy = static_cast<char *>(std::malloc(size));
   std::memcpy(copy, text, size);
   return copy;
}

template <typename Body>
Body *HeapBody() {
   // Zeroed memory leaves string pointers null until a caller fills them. It comes from the C
   // allocator because the XDR free pass releases the body, and that pairs with free() rather than
   // delete.
   return static_cast<Body *>(std::calloc(1, sizeof(Body)));
}

// --- Worked byte sequences, encoded with a DynXdr stream and decoded back ---

TEST(RequirementsMessage, EncodesToThreeWordsAndDecodesBack) {
   AutologonRequirementsV1 body = {TRUE};
   const Encoded encoded =
       Encode(xdr_AutologonRequirements, AutologonRequirements{AUTOLOGON_PROTOCOL_V1, &body});
   ASSERT_TRUE(encoded.ok);
   EXPECT_EQ(encoded.bytes, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));

   unittest::DecodedRequirements decoded(encoded.bytes);
   ASSERT_TRUE(decoded.ok);
   EXPECT_EQ(decoded.consumed, 12U);
   ASSERT_NE(decoded.message.body, nullptr);
   EXPECT_EQ(decoded.message.body->requirementFlag, TRUE);

   // A present body whose flag is 0 must still produce a body. The second word says whether there
   // is one, the third is its value.
   unittest::DecodedRequirements off(Words({1, 1, 0}));
   ASSERT_TRUE(off.ok);
   ASSERT_NE(off.message.body, nullptr);
   EXPECT_EQ(off.message.body->requirementFlag, FALSE);
}

// One reply and its expected bytes. Both directions are checked against the same bytes, so an
// encoder and a decoder that share a mistake still fail.
struct QueryReplyCase {
   const char *name;
   bool_t enabled;
   std::string userName;
   Bytes wire;
};

class QueryReplyWire : public ::testing::TestWithParam<QueryReplyCase> {};

TEST_P(QueryReplyWire, EncodesToTheBytesAndDecodesBack) {
   const QueryReplyCase &row = GetParam();
   // The body's field is a pointer to writable characters, while the row is const, so the text is
   // copied first.
   std::string userName = row.userName;
   AutologonQueryReplyV1 body = {row.enabled, userName.data()};
   const Encoded encoded = Encode(xdr_AutologonQueryReply, AutologonQueryReply{AUTOLOGON_PROTOCOL_V1, &body});
   ASSERT_TRUE(encoded.ok);
   EXPECT_EQ(encoded.bytes, row.wire);

   unittest::DecodedQueryReply decoded(row.wire);
   ASSERT_TRUE(decoded.ok);
   // The consumed count shows that the padding was read as well: for "abc" it is 20, although the
   // text ends at byte 19.
   EXPECT_EQ(decoded.consumed, row.wire.size());
   ASSERT_NE(decoded.message.body, nullptr);
   EXPECT_EQ(decoded.message.body->enabled, row.enabled);
   EXPECT_STREQ(decoded.message.body->userName, row.userName.c_str());
}

// The rows cover a padded, an empty and a longest name. "abc" needs one zero byte to fill its
// word; 256 is a multiple of 4, so that name has no padding and the message takes 16 + 256 = 272
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Messages, QueryReplyWire,
    ::testing::Values(QueryReplyCase{"OnForAbc", TRUE, "abc", {0, 0, 0, 1, 0, 0, 0,   1,   0,   0,
                                                               0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0}},
                      QueryReplyCase{
                          "OffWithoutUser", FALSE, "", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
                      QueryReplyCase{"UserOf256Bytes", TRUE, std::string(256, 'u'),
                                     Concat({Words({1, 1, 1, 256}), Bytes(256, 'u')})}),
    NameOfRow());

// One request with its expected bytes, used in both directions as for the query reply.
struct SetRequestCase {
   const char *name;
   std::string userName;
   std::string password;
   Bytes wire;
};

class SetRequestWire : public ::testing::TestWithParam<SetRequestCase> {};

TEST_P(SetRequestWire, EncodesToTheBytesAndDecodesBack) {
   const SetRequestCase &row = GetParam();
   std::string userName = row.userName;
   std::string password = row.password;
   AutologonSetRequestV1 body = {userName.data(), password.data()};
   // Fields go out in the order user name, password. The decoder's count of password bytes in
   // AutologonSetRequestDecoder.cpp relies on that order and on the padding tested here.
   const Encoded encoded = Encode(xdr_AutologonSetRequest, AutologonSetRequest{AUTOLOGON_PROTOCOL_V1, &body});
   ASSERT_TRUE(encoded.ok);
   EXPECT_EQ(encoded.bytes, row.wire);

   unittest::DecodedSetRequest decoded(row.wire);
   ASSERT_TRUE(decoded.ok);
   EXPECT_EQ(decoded.consumed, row.wire.size());
   ASSERT_NE(decoded.message.body, nullptr);
   EXPECT_STREQ(decoded.message.body->userName, row.userName.c_str());
   EXPECT_STREQ(decoded.message.body->password, row.password.c_str());
}

// "abc" and a password of m bytes take 20 + m + (4 - m % 4) % 4 bytes.
const Bytes kHeadAbc = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0};

// The lengths run through every remainder of 4, first for the password and then for the user name.
// A password of 5 bytes gives 20 + 5 + 3 = 28 bytes in all. Padding after the user name matters
// more, as a wrong amount would shift the password's count.
INSTANTIATE_TEST_SUITE_P(
    Messages, SetRequestWire,
    ::testing::Values(
        SetRequestCase{"PasswordOf0Bytes", "abc", "", Concat({kHeadAbc, Words({0})})},
        SetRequestCase{"PasswordOf1Byte", "abc", "p", Concat({kHeadAbc, Words({1}), {'p', 0, 0, 0}})},
        SetRequestCase{"PasswordOf2Bytes", "abc", "pq", Concat({kHeadAbc, Words({2}), {'p', 'q', 0, 0}})},
        SetRequestCase{"PasswordOf3Bytes", "abc", "pqr", Concat({kHeadAbc, Words({3}), {'p', 'q', 'r', 0}})},
        SetRequestCase{"PasswordOf4Bytes", "abc", "pqrs",
                       Concat({kHeadAbc, Words({4}), {'p', 'q', 'r', 's'}})},
        SetRequestCase{"PasswordOf5Bytes", "abc", "pqrst",
                       Concat({kHeadAbc, Words({5}), {'p', 'q', 'r', 's', 't', 0, 0, 0}})},
        SetRequestCase{"UserOf0Bytes", "", "", Words({1, 1, 0, 0})},
        SetRequestCase{"UserOf1Byte", "u", "", Concat({Words({1, 1, 1}), {'u', 0, 0, 0}, Words({0})})},
        SetRequestCase{"UserOf2Bytes", "uv", "", Concat({Words({1, 1, 2}), {'u', 'v', 0, 0}, Words({0})})},
        SetRequestCase{"UserOf3Bytes", "uvw", "", Concat({Words({1, 1, 3}), {'u', 'v', 'w', 0}, Words({0})})},
        SetRequestCase{"UserOf4Bytes", "uvwx", "",
                       Concat({Words({1, 1, 4}), {'u', 'v', 'w', 'x'}, Words({0})})}),
    NameOfRow());

// --- String bounds: 256 bytes of UTF-8 ---

struct BoundCase {
   const char *name;
   std::string userName;
   std::string password;
   // Whether the row lies within the bound; the strings are compared just for rows that do.
   bool decodes;
};

class SetRequestBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SetRequestBound, DecodesUpTo256Bytes) {
   const BoundCase &row = GetParam();
   const Bytes wire = SetRequestBytes(row.userName, row.password);
   unittest::DecodedSetRequest decoded(wire);
   // A fatal check, because after a wrong result the body may be null or partly filled, and the
   // lines below read through it.
   ASSERT_EQ(decoded.ok, row.decodes);
   if (row.decodes) {
      EXPECT_EQ(decoded.consumed, wire.size());
      ASSERT_NE(decoded.message.body, nullptr);
      EXPECT_STREQ(decoded.message.body->userName, row.userName.c_str());
      EXPECT_STREQ(decoded.message.body->password, row.password.c_str());
   }
}

// Each bound is tried at 256 and 257 bytes, with the other string short so that one alone can
// cause the failure. The bound counts bytes, not characters: 128 characters of two bytes each make
// exactly 256 and pass.
INSTANTIATE_TEST_SUITE_P(
    Messages, SetRequestBound,
    ::testing::Values(BoundCase{"UserOf256Bytes", std::string(256, 'u'), "pw", true},
                      BoundCase{"UserOf257Bytes", std::string(257, 'u'), "pw", false},
                      BoundCase{"PasswordOf256Bytes", "abc", std::string(256, 'p'), true},
                      BoundCase{"PasswordOf257Bytes", "abc", std::string(257, 'p'), false},
                      BoundCase{"UserOf128TwoByteCharacters", Repeated("\xc3\xa9", 128), "pw", true},
                      BoundCase{"PasswordOf128TwoByteCharacters", "abc", Repeated("\xc3\xa9", 128), true}),
    NameOfRow());

TEST(MessageBounds, EncodingAStringOf257BytesFails) {
   std::string tooLong(257, 'u');
   // The short string keeps the other field valid, so each set request fails for its one long
   // field.
   std::string fits = "abc";
   AutologonQueryReplyV1 query = {TRUE, tooLong.data()};
   EXPECT_FALSE(Encode(xdr_AutologonQueryReply, AutologonQueryReply{AUTOLOGON_PROTOCOL_V1, &query}).ok);
   AutologonSetRequestV1 longUser = {tooLong.data(), fits.data()};
   EXPECT_FALSE(Encode(xdr_AutologonSetRequest, AutologonSetRequest{AUTOLOGON_PROTOCOL_V1, &longUser}).ok);
   AutologonSetRequestV1 longPassword = {fits.data(), tooLong.data()};
   EXPECT_FALSE(
       Encode(xdr_AutologonSetRequest, AutologonSetRequest{AUTOLOGON_PROTOCOL_V1, &longPassword}).ok);
}

// --- Malformed and surrounding input ---

TEST(SetRequestDecoding, EveryTruncationFailsAndOneFreeReleasesWhatWasDecoded) {
   const Bytes wire = SetRequestBytes("abc", "secret");
   constexpr size_t kPasswordBytes = 20; // after version, flag, "abc" and the password's count
   // Pins the layout on which the offset 20 depends: if the helper's output changed, the loop
   // would test other cuts than intended.
   ASSERT_EQ(wire.size(), 28U);
   // The cuts run from 0 to 27 bytes. The text of "secret" ends at byte 26, so the last two cuts,
   // 26 and 27, show that missing padding alone makes decoding fail.
   for (size_t cut = 0; cut < wire.size(); ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      unittest::DecodedSetRequest decoded(Bytes(wire.begin(), wire.begin() + static_cast<ptrdiff_t>(cut)));
      EXPECT_FALSE(decoded.ok);
      // From here on the user name and the password's count are complete, so the failure lies in
      // the password's bytes. What was decoded before must stay linked to the message, or the free
      // below could not reach it.
      if (cut >= kPasswordBytes) {
         ASSERT_NE(decoded.message.body, nullptr);
         EXPECT_STREQ(decoded.message.body->userName, "abc");
      }
      decoded.Free();
      // The null body shows that one free took the partly decoded message apart and left no
      // dangling pointer.
      EXPECT_EQ(decoded.message.body, nullptr);
   }
}

TEST(SetRequestDecoding, BytesAfterTheMessageAreIgnored) {
   const Bytes wire = SetRequestBytes("abc", "pw");
   // Five stray bytes are not even a whole word. Decoding stops at the message's own end, byte 24,
   // and succeeds.
   unittest::DecodedSetRequest decoded(Concat({wire, {0xde, 0xad, 0xbe, 0xef, 0x01}}));
   ASSERT_TRUE(decoded.ok);
   EXPECT_EQ(decoded.consumed, wire.size());
   ASSERT_NE(decoded.message.body, nullptr);
   EXPECT_STREQ(decoded.message.body->userName, "abc");
   EXPECT_STREQ(decoded.message.body->password, "pw");
}

// --- What every message shares: the version gate and the optional body ---

template <typename Message>
struct Kind;

// Each specialisation gives the shared tests a name, the routine and one body in two forms.
// BodyWire leaves out the version and the present flag, which the tests put in front; NewBody
// builds the same values on the heap.
template <>
struct Kind<AutologonRequirements> {
   static constexpr const char *kName = "Requirements";
   static constexpr bool_t (*kRoutine)(XDR *, AutologonRequirements *) = xdr_AutologonRequirements;
   static Bytes BodyWire() { return Words({1}); }
   static AutologonRequirementsV1 *NewBody() {
      auto *body = HeapBody<AutologonRequirementsV1>();
      body->requirementFlag = TRUE;
      return body;
   }
};

template <>
struct Kind<AutologonSetRequest> {
   static constexpr const char *kName = "SetRequest";
   static constexpr bool_t (*kRoutine)(XDR *, AutologonSetRequest *) = xdr_AutologonSetRequest;
   static Bytes BodyWire() { return Concat({String("abc"), String("pw")}); }
   // The strings are heap blocks of their own because the free pass releases them along with the
   // body; a literal here would be passed to free().
   static AutologonSetRequestV1 *NewBody() {
      auto *body = HeapBody<AutologonSetRequestV1>();
      body->userName = HeapText("abc");
      body->password = HeapText("pw");
      return body;
   }
};

template <>
struct Kind<AutologonQueryReply> {
   static constexpr const char *kName = "QueryReply";
   static constexpr bool_t (*kRoutine)(XDR *, AutologonQueryReply *) = xdr_AutologonQueryReply;
   static Bytes BodyWire() { return Concat({Words({1}), String("abc")}); }
   // The body matches BodyWire: the flag 1, then "abc". A change to one form has to be made in the
   // other.
   static AutologonQueryReplyV1 *NewBody() {
      auto *body = HeapBody<AutologonQueryReplyV1>();
      body->enabled = TRUE;
      body->userName = HeapText("abc");
      return body;
   }
};

template <typename Message>
class EveryMessage : public ::testing::Test {
protected:
   // A constant expression, so that the routine can also be a template argument, as Decoded and
   // AutologonXdrProc need.
   static constexpr bool_t (*kRoutine)(XDR *, Message *) = Kind<Message>::kRoutine;
   using Decoding = Decoded<Message, Kind<Message>::kRoutine>;

   // Freeing passes the version gate too, so the version is set to 1 first. With version 0 or 2
   // still in place the body would stay allocated.
   static void FreeVersion1(Message &message) {
      message.version = AUTOLOGON_PROTOCOL_V1;
      xdr_free(AutologonXdrProc<Message, Kind<Message>::kRoutine>, &message);
   }

   // The routine on a stream in the free direction, which xdr_free also uses.
   static bool_t FreePass(Message &message) {
      // The free direction reads and writes no encoded bytes, so a null buffer of size 0 is
      // enough. Calling the routine directly exposes its result, which xdr_free does not return.
      XDR stream = {};
      xdrmem_create(&stream, nullptr, 0, XDR_FREE);
      return kRoutine(&stream, &message);
   }
};

// Puts the message's name instead of a type index into the test names.
struct MessageName {
   template <typename Message>
   static std::string GetName(int) {
      return Kind<Message>::kName;
   }
};

using MessageTypes = ::testing::Types<AutologonRequirements, AutologonSetRequest, AutologonQueryReply>;
TYPED_TEST_SUITE(EveryMessage, MessageTypes, MessageName);

// The neighbours of version 1 on both sides, so a gate that tested for "at least 1" or "at most 1"
// would be caught.
constexpr enum_t kOtherVersions[] = {0, 2};

TYPED_TEST(EveryMessage, AnotherVersionFailsToEncodeAfterItsWord) {
   for (enum_t version : kOtherVersions) {
      SCOPED_TRACE("version " + std::to_string(version));
      // The body is complete, which leaves the version as the sole reason for a failure.
      TypeParam message = {static_cast<AutologonProtocolVersion>(version), Kind<TypeParam>::NewBody()};
      const Encoded encoded = Encode(TestFixture::kRoutine, message);
      EXPECT_FALSE(encoded.ok);
      // The version word is written before the gate refuses it, so a failed encode leaves 4 bytes
      // behind: 0, 0, 0, 2 for version 2. Callers must go by the result, not by whether bytes
      // exist.
      EXPECT_EQ(encoded.bytes, Words({static_cast<uint32_t>(version)}));
      TestFixture::FreeVersion1(message);
   }
}

TYPED_TEST(EveryMessage, AnotherVersionFailsToDecodeAndAllocatesNothing) {
   for (enum_t version : kOtherVersions) {
      SCOPED_TRACE("version " + std::to_string(version));
      // All that follows the version is well formed and announces a body, so the null body and the
      // 4 bytes consumed show that decoding stopped at the gate.
      typename TestFixture::Decoding decoded(
          Concat({Words({static_cast<uint32_t>(version), 1}), Kind<TypeParam>::BodyWire()}));
      EXPECT_FALSE(decoded.ok);
      EXPECT_EQ(decoded.message.version, version);
      EXPECT_EQ(decoded.message.body, nullptr);
      EXPECT_EQ(decoded.consumed, 4U);
   }
}

TYPED_TEST(EveryMessage, AFreePassLeavesAnotherVersionAloneAndReleasesVersion1) {
   TypeParam message = {AUTOLOGON_PROTOCOL_V1, Kind<TypeParam>::NewBody()};
   // Kept to compare addresses: an unchanged pointer shows that the refused passes did not release
   // and clear the body.
   const auto *body = message.body;
   for (enum_t version : kOtherVersions) {
      SCOPED_TRACE("version " + std::to_string(version));
      message.version = static_cast<AutologonProtocolVersion>(version);
      EXPECT_EQ(TestFixture::FreePass(message), FALSE);
      EXPECT_EQ(message.body, body);
      // xdr_free takes the same path but gives no result, so the pointer is the evidence here.
      xdr_free(AutologonXdrProc<TypeParam, Kind<TypeParam>::kRoutine>, &message);
      EXPECT_EQ(message.body, body);
   }
   // The version must go back to 1 before the last passes, since no other value gets the body
   // released.
   message.version = AUTOLOGON_PROTOCOL_V1;
   EXPECT_EQ(TestFixture::FreePass(message), TRUE);
   EXPECT_EQ(message.body, nullptr);
   TestFixture::FreeVersion1(message); // a no-op unless the pass above kept the body
}

// No body is a valid message: version and flag make 8 bytes, and decoding succeeds. A handler must
// therefore test the pointer itself, as AutologonSet does before it reads the fields.
TYPED_TEST(EveryMessage, AnAbsentBodyEncodesAsFlagZeroAndDecodesAsNull) {
   const Encoded encoded = Encode(TestFixture::kRoutine, TypeParam{AUTOLOGON_PROTOCOL_V1, nullptr});
   ASSERT_TRUE(encoded.ok);
   EXPECT_EQ(encoded.bytes, Words({1, 0}));

   typename TestFixture::Decoding decoded(Words({1, 0}));
   EXPECT_TRUE(decoded.ok);
   EXPECT_EQ(decoded.message.version, AUTOLOGON_PROTOCOL_V1);
   EXPECT_EQ(decoded.message.body, nullptr);
   EXPECT_EQ(decoded.consumed, 8U);
}

} // namespace
