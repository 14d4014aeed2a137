// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <string.h>

#include <gtest/gtest.h>

#include "HostTest.h"
#include "halvik/hostlib.h"

namespace {

using RetVals = HostTest;

// Checks two host functions: RpcChannel_SetRetVals, which puts a reply into a request and keeps a
// record of the call, and Halvik_WrapArray, which copies rows into a GArray. The record notes the
// arguments and the reply fields as they were before the call, and HostRetVals_Take hands it over
// and empties it. A reply set this way stays the caller's memory, whereas a wrapped array owns its
// elements and is freed with g_array_free.
TEST_F(RetVals, SetsTheReplyAndRecordsWhatItFound) {
   RpcRequest request = {};
   request.reply = "previous";
   request.replyLength = 8;
   request.replyOwned = TRUE;
   static const char kText[] = "done";

   ASSERT_EQ(RpcChannel_SetRetVals(&request, kText, TRUE), TRUE);
   // This compares pointers, not text: the reply is the caller's own array and no copy, which fits
   // replyOwned turning FALSE.
   EXPECT_EQ(request.reply, kText);
   EXPECT_EQ(request.replyLength, 4u);
   EXPECT_EQ(request.replyOwned, FALSE);

   HostRetVals record;
   HostRetVals_Take(&record);
   EXPECT_EQ(record.calls, 1u);
   EXPECT_EQ(record.request, &request);
   EXPECT_EQ(record.text, kText);
   EXPECT_EQ(record.status, TRUE);
   EXPECT_STREQ(record.replyBefore, "previous");
   EXPECT_EQ(record.replyLengthBefore, 8u);
   EXPECT_EQ(record.replyOwnedBefore, TRUE);

   HostRetVals_Take(&record);
   EXPECT_EQ(record.calls, 0u);
   EXPECT_EQ(record.request, nullptr);
}

TEST_F(RetVals, RecordDescribesTheLastOfSeveralCalls) {
   RpcRequest request = {};
   static const char kFirst[] = "first";
   static const char kSecond[] = "";
   ASSERT_EQ(RpcChannel_SetRetVals(&request, kFirst, TRUE), TRUE);
   ASSERT_EQ(RpcChannel_SetRetVals(&request, kSecond, FALSE), TRUE);
   EXPECT_EQ(request.replyLength, 0u);

   HostRetVals record;
   HostRetVals_Take(&record);
   EXPECT_EQ(record.calls, 2u);
   EXPECT_EQ(record.text, kSecond);
   // The record keeps the status that was passed in, while the call itself still returned TRUE.
   EXPECT_EQ(record.status, FALSE);
   // The second call found what the first had set: kFirst with length 5, not the state before both
   // calls.
   EXPECT_EQ(record.replyBefore, kFirst);
   EXPECT_EQ(record.replyLengthBefore, 5u);
   EXPECT_EQ(record.replyOwnedBefore, FALSE);
}

using WrapArray = HostTest;

struct Row {
   const char *name;
   int32_t value;
};

TEST_F(WrapArray, HoldsACopyOfTheRows) {
   Row rows[] = {{"a", 1}, {"b", 2}, {"c", 3}};
   GArray *array = Halvik_WrapArray(rows, sizeof(Row), 3);
   ASSERT_NE(array, nullptr);
   // The source is changed after wrapping, so the old values below can only come from a copy.
   rows[0].value = 100;
   rows[2].name = "changed";

   EXPECT_EQ(array->len, 3u);
   EXPECT_EQ(g_array_get_element_size(array), sizeof(Row));
   EXPECT_STREQ(g_array_index(array, Row, 0).name, "a");
   EXPECT_EQ(g_array_index(array, Row, 0).value, 1);
   EXPECT_STREQ(g_array_index(array, Row, 2).name, "c");
   EXPECT_EQ(g_array_index(array, Row, 2).value, 3);
   // A real GArray: it grows like any other.
   const Row more = {"d", 4};
   // This GLib macro takes the address of its argument, so it needs a variable and not a literal.
   g_array_append_val(array, more);
   EXPECT_EQ(g_array_index(array, Row, 3).value, 4);
   g_array_free(array, TRUE);
}

TEST_F(WrapArray, NoRowsGiveAnEmptyArrayAndRowSizeZeroNone) {
   Row row = {"a", 1};
   GArray *empty = Halvik_WrapArray(&row, sizeof(Row), 0);
   ASSERT_NE(empty, nullptr);
   EXPECT_EQ(empty->len, 0u);
   g_array_free(empty, TRUE);

   // A row size of zero gives no array, and neither do null rows with a count of 1. A count of
   // zero, as above, is no error.
   EXPECT_EQ(Halvik_WrapArray(&row, 0, 1), nullptr);
   EXPECT_EQ(Halvik_WrapArray(nullptr, sizeof(Row), 1), nullptr);
}

} // namespace
