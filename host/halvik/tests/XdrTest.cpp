// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "CaseTable.h"
#include "HostTest.h"
#include "XdrHelpers.h"
#include "halvik/xdr.h"

namespace {

// Encodes with `code` into a buffer of exactly `size` bytes; on success *written holds what it wrote.
template <typename Code>
bool EncodeInto(size_t size, Code code, Bytes *written) {
   // The 0xAA fill exposes a byte that the code counts but does not write, so zero padding matches
   // only when it was really stored.
   Bytes buffer(size, 0xAA);
   XDR stream;
   xdrmem_create(&stream, reinterpret_cast<char *>(buffer.data()), static_cast<uint32_t>(size), XDR_ENCODE);
   if (!code(&stream)) {
      return false;
   }
   // Cut to the encoded length, so a comparison with the expected bytes also checks how many there
   // were. After a failure *written keeps its old content.
   buffer.resize(XDR_GETPOS(&stream));
   *written = buffer;
   return true;
}

using casetable::NameOfRow;
using casetable::PrintTo;
using XdrScalars = HostTest;

TEST_F(XdrScalars, EnumIsA32BitBigEndianWord) {
   // 0x12345678 must come out as 12 34 56 78, which a swapped byte order would not give. -1 and
   // INT32_MIN check that the sign bit survives both ways.
   for (const enum_t value : {0, 1, -1, 0x12345678, INT32_MIN}) {
      Bytes written;
      enum_t in = value;
      ASSERT_TRUE(EncodeInto(
          4, [&](XDR *s) { return xdr_enum(s, &in); }, &written))
          << value;
      EXPECT_EQ(written, Word(static_cast<uint32_t>(value)));

      DecodeStream decode(written);
      // 7 is none of the values in the loop, so a decode that stores nothing cannot pass.
      enum_t out = 7;
      ASSERT_TRUE(xdr_enum(&decode.stream, &out));
      EXPECT_EQ(out, value);
   }
}

TEST_F(XdrScalars, BoolEncodesZeroOrOneAndDecodesAnyNonZeroAsTrue) {
   Bytes written;
   // 7 is true without being TRUE: the encoder must write the word 1, not the value it was given.
   bool_t in = 7;
   ASSERT_TRUE(EncodeInto(
       4, [&](XDR *s) { return xdr_bool(s, &in); }, &written));
   EXPECT_EQ(written, Word(1));
   in = FALSE;
   ASSERT_TRUE(EncodeInto(
       4, [&](XDR *s) { return xdr_bool(s, &in); }, &written));
   EXPECT_EQ(written, Word(0));

   // The only set bit of 0x80000000 is in its first byte, so a decoder that looked at the low byte
   // alone would take it for false.
   DecodeStream decode(Join({Word(2), Word(0), Word(0x80000000)}));
   // 5 is neither TRUE nor FALSE, and each expected result differs from the one before it, so each
   // decode has to store its own.
   bool_t out = 5;
   ASSERT_TRUE(xdr_bool(&decode.stream, &out));
   EXPECT_EQ(out, TRUE);
   ASSERT_TRUE(xdr_bool(&decode.stream, &out));
   EXPECT_EQ(out, FALSE);
   ASSERT_TRUE(xdr_bool(&decode.stream, &out));
   EXPECT_EQ(out, TRUE);
}

TEST_F(XdrScalars, ShortStreamsRefuseWithoutMoving) {
   // Three bytes are one short of a word. The refusal must leave both the value and the position
   // as they were.
   DecodeStream decode(Bytes{0, 0, 1});
   enum_t value = 9;
   EXPECT_FALSE(xdr_enum(&decode.stream, &value));
   EXPECT_EQ(value, 9);
   EXPECT_EQ(XDR_GETPOS(&decode.stream), 0u);

   Bytes written;
   EXPECT_FALSE(EncodeInto(
       3, [&](XDR *s) { return xdr_enum(s, &value); }, &written));
}

// The wire form is a count word, the text, then zeros up to a multiple of four: "abcde" takes 4 +
// 5 + 3 = 12 bytes.
struct StringCase {
   const char *name;
   std::string text;
   Bytes wire;
};

using XdrStringVectors = HostParamTest<StringCase>;

TEST_P(XdrStringVectors, EncodesLengthBytesAndZeroPadding) {
   const StringCase &c = GetParam();
   // xdr_string takes a char ** in both directions, hence the cast; encoding only reads the text.
   char *text = const_cast<char *>(c.text.c_str());
   Bytes written;
   ASSERT_TRUE(EncodeInto(
       c.wire.size(), [&](XDR *s) { return xdr_string(s, &text, kTextBound); }, &written));
   EXPECT_EQ(written, c.wire);
   // The padding is written too: one byte less does not do.
   EXPECT_FALSE(EncodeInto(
       c.wire.size() - 1, [&](XDR *s) { return xdr_string(s, &text, kTextBound); }, &written));
}

TEST_P(XdrStringVectors, DecodesIntoANewStringAndConsumesThePadding) {
   const StringCase &c = GetParam();
   // The extra word shows where decoding stops: for "ab" the position must be 8 of the 12 bytes,
   // past the padding but not into the next item.
   DecodeStream decode(Join({c.wire, Word(0x5A5A5A5A)}));
   // A null pointer asks the decoder to allocate the string, which xdr_free then releases and
   // nulls.
   char *text = nullptr;
   ASSERT_TRUE(xdr_string(&decode.stream, &text, kTextBound));
   ASSERT_NE(text, nullptr);
   EXPECT_EQ(std::string(text), c.text);
   EXPECT_EQ(XDR_GETPOS(&decode.stream), c.wire.size());
   xdr_free(XdrText, &text);
   EXPECT_EQ(text, nullptr);
}

// Lengths 0 to 5 reach each padding size: 0, 3, 2, 1, 0 and 3 bytes. Zero and four are the cases
// where no padding may appear.
INSTANTIATE_TEST_SUITE_P(
    Rfc4506, XdrStringVectors,
    ::testing::Values(StringCase{"Empty", "", Word(0)},
                      StringCase{"One", "a", Join({Word(1), Bytes{'a', 0, 0, 0}})},
                      StringCase{"Two", "ab", Join({Word(2), Bytes{'a', 'b', 0, 0}})},
                      StringCase{"Three", "abc", Join({Word(3), Bytes{'a', 'b', 'c', 0}})},
                      StringCase{"Four", "abcd", Join({Word(4), Text("abcd")})},
                      StringCase{"Five", "abcde", Join({Word(5), Text("abcde"), Bytes{0, 0, 0}})}),
    NameOfRow());

using XdrString = HostTest;

TEST_F(XdrString, BoundHoldsExactlyAtTheMaximumBothWays) {
   char exact[] = "abcd";
   char over[] = "abcde";
   char *text = exact;
   Bytes written;
   // Both buffers have exact room for the padded string, 4 + 4 and 4 + 8 bytes, so only the bound
   // of 4 can refuse the longer text.
   EXPECT_TRUE(EncodeInto(
       8, [&](XDR *s) { return xdr_string(s, &text, 4); }, &written));
   text = over;
   EXPECT_FALSE(EncodeInto(
       12, [&](XDR *s) { return xdr_string(s, &text, 4); }, &written));

   DecodeStream atMax(Join({Word(4), Text("abcd")}));
   char *decoded = nullptr;
   EXPECT_TRUE(xdr_string(&atMax.stream, &decoded, 4));
   EXPECT_STREQ(decoded, "abcd");
   // The decoded string is a plain malloc block, so free releases it without going through
   // xdr_free.
   free(decoded);

   // The stream is complete, so the bound is the only reason to fail. The pointer still being null
   // shows that no string was linked before the refusal.
   DecodeStream overMax(Join({Word(5), Text("abcde"), Bytes{0, 0, 0}}));
   decoded = nullptr;
   EXPECT_FALSE(xdr_string(&overMax.stream, &decoded, 4));
   EXPECT_EQ(decoded, nullptr);
}

TEST_F(XdrString, HugeLengthFailsWithoutAllocating) {
   // Allocating length + 1 would either wrap to 0 or ask for 4 GiB.
   DecodeStream decode(Join({Word(0xFFFFFFFF), Text("abcd")}));
   char *text = nullptr;
   // With the bound at its maximum the bound check cannot reject the count, so the length itself
   // has to be refused.
   EXPECT_FALSE(xdr_string(&decode.stream, &text, 0xFFFFFFFF));
   EXPECT_EQ(text, nullptr);
}

TEST_F(XdrString, TruncatedPayloadFails) {
   // The count promises five bytes and three follow. Whether a partial string is linked is left
   // open; xdr_free must cope with either and end with null.
   DecodeStream decode(Join({Word(5), Text("abc")}));
   char *text = nullptr;
   EXPECT_FALSE(xdr_string(&decode.stream, &text, kTextBound));
   xdr_free(XdrText, &text);
   EXPECT_EQ(text, nullptr);
}

TEST_F(XdrString, MissingPaddingFailsAndTheStringStaysLinkedForOneFree) {
   // The text is whole but its three padding bytes are absent. The call fails after the string was
   // allocated, so the caller still has to free it.
   DecodeStream decode(Join({Word(1), Text("a")}));
   char *text = nullptr;
   EXPECT_FALSE(xdr_string(&decode.stream, &text, kTextBound));
   ASSERT_NE(text, nullptr);
   EXPECT_STREQ(text, "a");
   xdr_free(XdrText, &text);
   EXPECT_EQ(text, nullptr);
   xdr_free(XdrText, &text); // a second free finds nothing left
}

TEST_F(XdrString, NonZeroPaddingIsAccepted) {
   DecodeStream decode(Join({Word(1), Bytes{'a', 0xFF, 0x01, 0x80}}));
   char *text = nullptr;
   ASSERT_TRUE(xdr_string(&decode.stream, &text, kTextBound));
   EXPECT_STREQ(text, "a");
   free(text);
}

TEST_F(XdrString, DecodesIntoTheCallersBuffer) {
   DecodeStream decode(Join({Word(3), Text("xyz"), Bytes{0}}));
   char buffer[8];
   // With '#' in every byte, the NUL after "xyz" can only come from the decoder.
   memset(buffer, '#', sizeof buffer);
   char *text = buffer;
   // A non-null pointer makes the decoder write into that storage. The bound of 7 leaves the
   // eighth byte for the NUL.
   ASSERT_TRUE(xdr_string(&decode.stream, &text, 7));
   EXPECT_EQ(text, buffer);
   EXPECT_STREQ(buffer, "xyz");
}

TEST_F(XdrString, EncodeRefusesANullString) {
   char *text = nullptr;
   Bytes written;
   // 16 bytes are ample even for an empty string, so a lack of room cannot be the reason for the
   // refusal.
   EXPECT_FALSE(EncodeInto(
       16, [&](XDR *s) { return xdr_string(s, &text, kTextBound); }, &written));
}

using XdrPointer = HostTest;

TEST_F(XdrPointer, EncodesThePresentFlagThenTheRecord) {
   Record record = {const_cast<char *>("ab"), 3};
   Record *present = &record;
   Bytes written;
   // 16 bytes are the flag, the count, "ab" with two bytes of padding, and the kind, four each.
   ASSERT_TRUE(EncodeInto(
       16, [&](XDR *s) { return XdrOptionalRecord(s, &present); }, &written));
   EXPECT_EQ(written, Join({Word(1), Word(2), Bytes{'a', 'b', 0, 0}, Word(3)}));

   Record *absent = nullptr;
   ASSERT_TRUE(EncodeInto(
       4, [&](XDR *s) { return XdrOptionalRecord(s, &absent); }, &written));
   EXPECT_EQ(written, Word(0));
}

// A global, because the routine that xdr_pointer calls receives only the stream and the object and
// has no other way to hand back its snapshot.
Bytes gRecordOnEntry;

// Copies the record before XdrRecord changes it. The zero fill matters because xdr_string
// allocates only for a null name; a stray value would be taken for the caller's buffer.
bool_t CaptureThenDecode(XDR *stream, void *object) {
   const unsigned char *bytes = static_cast<const unsigned char *>(object);
   gRecordOnEntry.assign(bytes, bytes + sizeof(Record));
   return XdrRecord(stream, object);
}

TEST_F(XdrPointer, DecodeGivesAZeroFilledRecordToTheRoutine) {
   DecodeStream decode(Join({Word(1), Word(2), Text("hi"), Bytes{0, 0}, Word(9)}));
   Record *record = nullptr;
   ASSERT_TRUE(
       xdr_pointer(&decode.stream, reinterpret_cast<char **>(&record), sizeof(Record), CaptureThenDecode));
   EXPECT_EQ(gRecordOnEntry, Bytes(sizeof(Record), 0));
   ASSERT_NE(record, nullptr);
   EXPECT_STREQ(record->name, "hi");
   EXPECT_EQ(record->kind, 9);
   // One call releases the name as well as the record, since XdrOptionalRecord walks both.
   xdr_free(XdrOptionalRecord, &record);
   EXPECT_EQ(record, nullptr);
}

TEST_F(XdrPointer, AbsentFlagNullsThePointer) {
   DecodeStream decode(Word(0));
   // This record is on the stack. The decode must replace the pointer with null; if it stayed, the
   // xdr_free below would try to free stack memory.
   Record stale = {};
   Record *record = &stale;
   ASSERT_TRUE(XdrOptionalRecord(&decode.stream, &record));
   EXPECT_EQ(record, nullptr);
   xdr_free(XdrOptionalRecord, &record); // nothing to free
}

TEST_F(XdrPointer, FailedDecodeStaysLinkedAndOneFreeReleasesEverything) {
   // The name decodes, the kind is cut off.
   DecodeStream decode(Join({Word(1), Word(3), Text("abc"), Bytes{0}, Bytes{0, 0}}));
   Record *record = nullptr;
   // The kind has two of its four bytes. The record and its name were allocated before that, so
   // they stay reachable through the pointer for the one xdr_free.
   EXPECT_FALSE(XdrOptionalRecord(&decode.stream, &record));
   ASSERT_NE(record, nullptr);
   EXPECT_STREQ(record->name, "abc");
   xdr_free(XdrOptionalRecord, &record);
   EXPECT_EQ(record, nullptr);
}

TEST_F(XdrPointer, TruncatedFlagFails) {
   DecodeStream decode(Bytes{0, 0});
   Record *record = nullptr;
   EXPECT_FALSE(XdrOptionalRecord(&decode.stream, &record));
   EXPECT_EQ(record, nullptr);
}

using MemoryStream = HostTest;

TEST_F(MemoryStream, PutsAtTheCursorRefusesTheRestAndDestroys) {
   unsigned char bytes[12] = {};
   XDR stream;
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes), sizeof bytes, XDR_ENCODE);
   ASSERT_NE(stream.x_ops->x_destroy, nullptr);

   // One word is written however wide long is, most significant byte first: 01 goes to bytes[0]
   // and 04 to bytes[3].
   const long value = 0x01020304;
   ASSERT_TRUE(stream.x_ops->x_putlong(&stream, &value));
   EXPECT_EQ(bytes[0], 1);
   EXPECT_EQ(bytes[3], 4);
   EXPECT_EQ(XDR_GETPOS(&stream), 4u);
   // This stream supports neither moving the cursor nor handing out inline space, and both
   // refusals must leave the position at 4.
   EXPECT_FALSE(stream.x_ops->x_setpostn(&stream, 0));
   EXPECT_EQ(stream.x_ops->x_inline(&stream, 4), nullptr);
   EXPECT_EQ(XDR_GETPOS(&stream), 4u);
   EXPECT_FALSE(stream.x_ops->x_control(&stream, 0, nullptr));
   XDR_DESTROY(&stream);
}

TEST_F(MemoryStream, ReadsAndWritesPastTheEndFail) {
   unsigned char bytes[6] = {0, 0, 0, 7, 'a', 'b'};
   XDR stream;
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes), sizeof bytes, XDR_DECODE);
   long value = 0;
   ASSERT_TRUE(stream.x_ops->x_getlong(&stream, &value));
   EXPECT_EQ(value, 7);
   // Two bytes remain, too few for a word or for three bytes. Neither failure may consume them, or
   // the two-byte read that follows would fail too.
   EXPECT_FALSE(stream.x_ops->x_getlong(&stream, &value));
   char out[3];
   EXPECT_FALSE(stream.x_ops->x_getbytes(&stream, out, 3));
   EXPECT_TRUE(stream.x_ops->x_getbytes(&stream, out, 2));
   EXPECT_EQ(XDR_GETPOS(&stream), 6u);

   // Creating the stream again puts the cursor back to 0 with six bytes free. Five are taken, and
   // the one left is too small for either later write.
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes), sizeof bytes, XDR_ENCODE);
   EXPECT_TRUE(stream.x_ops->x_putbytes(&stream, "12345", 5));
   EXPECT_FALSE(stream.x_ops->x_putbytes(&stream, "67", 2));
   EXPECT_FALSE(stream.x_ops->x_putlong(&stream, &value));
   EXPECT_EQ(XDR_GETPOS(&stream), 5u);
}

// Where long has 64 bits, a decoder that did not extend the sign would return 4294967294 instead
// of -2.
TEST_F(MemoryStream, GetLongSignExtendsTheWord) {
   DecodeStream decode(Word(0xFFFFFFFE));
   long value = 0;
   ASSERT_TRUE(decode.stream.x_ops->x_getlong(&decode.stream, &value));
   EXPECT_EQ(value, -2);
}

} // namespace
