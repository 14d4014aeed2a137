// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "HostTest.h"
#include "XdrHelpers.h"
#include "halvik/hostlib.h"

namespace {

using DynamicStream = HostTest;

// Drives the growable XDR encode stream through DynXdr_Create, the XDR primitives and its x_ops
// table, then checks the raw buffer that DynXdr_Get returns. The flag given to DynXdr_Destroy
// decides whether the buffer goes with the stream or passes to the caller, who then frees it. The
// buffer address is fetched after the writes, so no check relies on it staying put while the
// stream grows. Expected bytes come from joined four-byte words and text, or from decoding the
// buffer with the matching XDR readers.
TEST_F(DynamicStream, CreateSetsUpAnEncodeStreamWithABufferFromTheStart) {
   XDR stream = {};
   ASSERT_EQ(DynXdr_Create(&stream), &stream);
   EXPECT_EQ(stream.x_op, XDR_ENCODE);
   EXPECT_NE(stream.x_private, nullptr);
   EXPECT_NE(DynXdr_Get(&stream), nullptr);
   EXPECT_EQ(XDR_GETPOS(&stream), 0u);
   EXPECT_FALSE(stream.x_ops->x_control(&stream, 1, nullptr));
   DynXdr_Destroy(&stream, TRUE);
}

TEST_F(DynamicStream, GrowsOverSeveralKilobytes) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   const std::string chunk(37, 'q'); // odd, so the padding shifts every time
   char *text = const_cast<char *>(chunk.c_str());
   constexpr int kRounds = 300;
   for (enum_t i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(xdr_enum(&stream, &i));
      ASSERT_TRUE(xdr_string(&stream, &text, kTextBound));
   }
   const uint32_t size = XDR_GETPOS(&stream);
   // A round takes 4 bytes for the enum, 4 for the string length and 40 for the 37 characters
   // padded to a multiple of four. That is 48 bytes, so 300 rounds give 14400.
   ASSERT_EQ(size, kRounds * (4u + 4u + 40u));

   // Decoding the buffer gives it all back.
   DecodeStream decode(Bytes(static_cast<unsigned char *>(DynXdr_Get(&stream)),
                             static_cast<unsigned char *>(DynXdr_Get(&stream)) + size));
   for (enum_t i = 0; i < kRounds; ++i) {
      // No round wrote -1, so a decode that reports success without storing a value is caught.
      enum_t value = -1;
      // A null pointer makes xdr_string allocate the text, which is why each round frees it.
      char *decoded = nullptr;
      ASSERT_TRUE(xdr_enum(&decode.stream, &value));
      ASSERT_EQ(value, i);
      ASSERT_TRUE(xdr_string(&decode.stream, &decoded, kTextBound));
      EXPECT_EQ(decoded, chunk);
      free(decoded);
   }
   EXPECT_EQ(XDR_GETPOS(&decode.stream), size);
   DynXdr_Destroy(&stream, TRUE);
}

TEST_F(DynamicStream, DestroyWithoutTheBufferLeavesItToTheCaller) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   char text[] = "kept";
   char *pointer = text;
   ASSERT_TRUE(xdr_string(&stream, &pointer, kTextBound));
   // The pointer must be taken before the stream is destroyed: afterwards x_private is null and
   // the stream no longer leads to the buffer.
   void *buffer = DynXdr_Get(&stream);
   DynXdr_Destroy(&stream, FALSE);
   EXPECT_EQ(stream.x_private, nullptr);

   // Four characters need no padding, so the whole encoding is 8 bytes: the length word and the
   // text.
   const Bytes expected = Join({Word(4), Text("kept")});
   EXPECT_EQ(memcmp(buffer, expected.data(), expected.size()), 0);
   free(buffer);
}

TEST_F(DynamicStream, XdrDestroyReleasesStateAndBuffer) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   enum_t value = 1;
   ASSERT_TRUE(xdr_enum(&stream, &value));
   XDR_DESTROY(&stream); // valgrind's leak check tells whether both went
   EXPECT_EQ(stream.x_private, nullptr);
   DynXdr_Destroy(&stream, TRUE); // already released: nothing happens
}

TEST_F(DynamicStream, SetPositionStaysWithinWhatWasWritten) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   enum_t first = 1;
   enum_t second = 2;
   ASSERT_TRUE(xdr_enum(&stream, &first));
   ASSERT_TRUE(xdr_enum(&stream, &second));
   // Two enums end at offset 8, so 9 lies past the written data, while 4 is the start of the
   // second enum.
   EXPECT_FALSE(stream.x_ops->x_setpostn(&stream, 9));
   ASSERT_TRUE(stream.x_ops->x_setpostn(&stream, 4));
   enum_t replaced = 0x0A0B0C0D;
   // Writing at offset 4 replaces the second word rather than appending, so the position ends at 8
   // and not at 12.
   ASSERT_TRUE(xdr_enum(&stream, &replaced));
   EXPECT_EQ(XDR_GETPOS(&stream), 8u);

   // Back to the start, the end written so far stays reachable.
   ASSERT_TRUE(stream.x_ops->x_setpostn(&stream, 0));
   ASSERT_TRUE(stream.x_ops->x_setpostn(&stream, 8));
   const unsigned char *bytes = static_cast<unsigned char *>(DynXdr_Get(&stream));
   EXPECT_EQ(Bytes(bytes, bytes + 8), Join({Word(1), Word(0x0A0B0C0D)}));
   DynXdr_Destroy(&stream, TRUE);
}

TEST_F(DynamicStream, InlineReservesZeroedRoomAndGrows) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   enum_t value = 5;
   ASSERT_TRUE(xdr_enum(&stream, &value));
   int32_t *room = stream.x_ops->x_inline(&stream, 4000);
   ASSERT_NE(room, nullptr);
   const unsigned char *start = static_cast<unsigned char *>(DynXdr_Get(&stream));
   // The enum fills the first four bytes, so the reserved room begins at offset 4 and ends at
   // 4004.
   EXPECT_EQ(reinterpret_cast<unsigned char *>(room), start + 4);
   EXPECT_EQ(Bytes(start + 4, start + 4004), Bytes(4000, 0));
   EXPECT_EQ(XDR_GETPOS(&stream), 4004u);
   DynXdr_Destroy(&stream, TRUE);
}

TEST_F(DynamicStream, ReadingFails) {
   XDR stream = {};
   ASSERT_NE(DynXdr_Create(&stream), nullptr);
   long value = 0;
   char bytes[4];
   EXPECT_FALSE(stream.x_ops->x_getlong(&stream, &value));
   EXPECT_FALSE(stream.x_ops->x_getbytes(&stream, bytes, 4));
   DynXdr_Destroy(&stream, TRUE);
}

TEST_F(DynamicStream, GetAndDestroyIgnoreOtherStreams) {
   char bytes[4];
   XDR memory;
   xdrmem_create(&memory, bytes, sizeof bytes, XDR_ENCODE);
   EXPECT_EQ(DynXdr_Get(&memory), nullptr);
   DynXdr_Destroy(&memory, TRUE);
   // For a memory stream x_private points into the caller's array, so an unchanged value shows
   // that the destroy left this stream alone.
   EXPECT_EQ(memory.x_private, bytes);
   EXPECT_EQ(DynXdr_Create(nullptr), nullptr);
}

} // namespace
