// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseTable.h"
#include "HostTest.h"
#include "XdrHelpers.h"
#include "halvik/hostlib.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using Faults = HostTest;

// Checks that arming a fault by function name makes one chosen later call fail, that a failing
// call leaves its outputs alone, and that exported calls are journalled in order. Small attempt
// functions each run one call path and report success; FailureForm arms the first call of a
// function, runs the attempt once to fail and once more to succeed. The fault counts and the
// journal are shared state that the helpers' own calls advance too, so the number of calls between
// arming and checking matters. HostTest clears both around every test.
bool EncodeEnum() {
   unsigned char bytes[4];
   XDR stream;
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes), sizeof bytes, XDR_ENCODE);
   enum_t value = 1;
   return xdr_enum(&stream, &value) != FALSE;
}

TEST_F(Faults, TheNthCallFromNowFails) {
   ASSERT_TRUE(EncodeEnum()); // calls before arming do not count
   // Counting starts at arming: with 3, two calls pass and the third fails. The fault is then
   // spent, so the fourth passes.
   ASSERT_TRUE(HostFault_Arm("xdr_enum", 3));
   EXPECT_TRUE(EncodeEnum());
   EXPECT_TRUE(EncodeEnum());
   EXPECT_FALSE(EncodeEnum());
   EXPECT_TRUE(EncodeEnum());
}

TEST_F(Faults, SeveralFaultsAtOnceAlsoOnOneFunction) {
   ASSERT_TRUE(HostFault_Arm("xdr_enum", 1));
   // Both faults count the same calls from their own arming, and a hit on one does not delay the
   // other. Counts 1 and 3 therefore fail rounds 0 and 2, while the conversion armed with 2 fails
   // only in round 1.
   ASSERT_TRUE(HostFault_Arm("xdr_enum", 3));
   ASSERT_TRUE(HostFault_Arm("Unicode_GetAllocBytes", 2));
   std::vector<bool> enums;
   std::vector<bool> conversions;
   for (int i = 0; i < 4; ++i) {
      enums.push_back(EncodeEnum());
      void *converted = Unicode_GetAllocBytes("a", HALVIK_ENCODING_UTF16LE);
      conversions.push_back(converted != nullptr);
      // A failed conversion gives null, which free accepts.
      free(converted);
   }
   EXPECT_EQ(enums, (std::vector<bool>{false, true, false, true}));
   EXPECT_EQ(conversions, (std::vector<bool>{true, false, true, true}));
}

TEST_F(Faults, ResetDisarms) {
   ASSERT_TRUE(HostFault_Arm("xdr_enum", 1));
   HostFault_Reset();
   EXPECT_TRUE(EncodeEnum());
}

TEST_F(Faults, AFreePassSpendsTheFaultButStillFrees) {
   char *text = static_cast<char *>(malloc(4));
   // xdr_free runs XdrText in free mode, and the xdr_string call inside it is the one that uses up
   // the fault. The text is released all the same, and the decode below succeeds because nothing
   // is armed any more.
   ASSERT_TRUE(HostFault_Arm("xdr_string", 1));
   xdr_free(XdrText, &text);
   EXPECT_EQ(text, nullptr);
   // One character needs three bytes of padding to reach the next four-byte boundary.
   DecodeStream decode(Join({Word(1), Text("a"), Bytes{0, 0, 0}}));
   EXPECT_TRUE(xdr_string(&decode.stream, &text, kTextBound));
   free(text);
}

// Arming a name that has no failure, or no name at all, is refused.
struct RefusedName {
   // Labels the test case. It is kept apart from the function name because that one may be empty
   // or hold characters unsuited to a test name.
   const char *name;
   const char *function;
};

class NoFailure : public HostParamTest<RefusedName> {};

TEST_P(NoFailure, ArmRefuses) {
   // The count of 1 is valid, so only the name can be the reason for the refusal.
   EXPECT_FALSE(HostFault_Arm(GetParam().function, 1));
}

// Besides functions without a failure result, the rows hold an unknown name, an empty one and
// xdr_Enum, which shows that names are matched with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Names, NoFailure,
    ::testing::Values(RefusedName{"Debug", "Debug"}, RefusedName{"Log", "Log"},
                      RefusedName{"DynXdrDestroy", "DynXdr_Destroy"},
                      RefusedName{"XdrmemCreate", "xdrmem_create"}, RefusedName{"XdrFree", "xdr_free"},
                      RefusedName{"XGetpostn", "x_getpostn"}, RefusedName{"XSetpostn", "x_setpostn"},
                      RefusedName{"XDestroy", "x_destroy"}, RefusedName{"XControl", "x_control"},
                      RefusedName{"HostLogCount", "HostLog_Count"},
                      RefusedName{"NoSuchFunction", "NoSuchFunction"}, RefusedName{"Empty", ""},
                      RefusedName{"XdrEnumWrongCase", "xdr_Enum"}),
    NameOfRow());

TEST_F(Faults, ArmRefusesNullNameAndNthZero) {
   EXPECT_FALSE(HostFault_Arm(nullptr, 1));
   EXPECT_FALSE(HostFault_Arm("xdr_enum", 0));
   // Neither refused call may leave a fault behind, so the next call has to pass.
   EXPECT_TRUE(EncodeEnum());
}

// One call of a faultable function: returns whether it succeeded. When it failed, the attempt
// itself checks that the failure touched nothing it must not.
struct FaultCase {
   const char *name;
   const char *function;
   // Runs twice in one test, so it must build its own state and release it on both the failing and
   // the succeeding path.
   bool (*attempt)();
};

using FailureForm = HostParamTest<FaultCase>;

// An attempt may reach the armed function indirectly, as when x_putlong is called from within
// xdr_string. The second attempt shows that the fault strikes once and that the failure left
// nothing behind that blocks a later call.
TEST_P(FailureForm, ArmedCallFailsAndTheNextSucceeds) {
   ASSERT_TRUE(HostFault_Arm(GetParam().function, 1));
   EXPECT_FALSE(GetParam().attempt());
   EXPECT_TRUE(GetParam().attempt());
}

bool SetRetVals() {
   RpcRequest request = {};
   request.reply = "old";
   request.replyLength = 3;
   request.replyOwned = TRUE;
   const bool ok = RpcChannel_SetRetVals(&request, "new", TRUE) != FALSE;
   HostRetVals record;
   // Taking the record also empties it, so the second attempt starts again from zero calls. After
   // a failure it must show no call at all, because a failed call is not recorded.
   HostRetVals_Take(&record);
   if (!ok) {
      EXPECT_STREQ(request.reply, "old");
      EXPECT_EQ(request.replyLength, 3u);
      EXPECT_EQ(request.replyOwned, TRUE);
      EXPECT_EQ(record.calls, 0u);
   }
   return ok && strcmp(request.reply, "new") == 0;
}

bool WrapArray() {
   int32_t rows[] = {1, 2};
   GArray *array = Halvik_WrapArray(rows, sizeof rows[0], 2);
   if (array == nullptr) {
      return false;
   }
   // TRUE frees the element storage together with the array header.
   g_array_free(array, TRUE);
   return true;
}

bool ToUtf16() {
   void *result = Unicode_GetAllocBytes("ok", HALVIK_ENCODING_UTF16LE);
   free(result);
   return result != nullptr;
}

bool ToUtf8() {
   // The closing zero unit is required because length -1 makes the conversion read up to it.
   static const uint16_t kText[] = {'o', 'k', 0};
   char *result = Unicode_AllocWithLength(kText, -1, HALVIK_ENCODING_UTF16LE);
   free(result);
   return result != nullptr;
}

bool CreateDynamic() {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      // The stream started zeroed, so null members mean that the failed create did not half set it
      // up.
      EXPECT_EQ(stream.x_ops, nullptr);
      EXPECT_EQ(stream.x_private, nullptr);
      return false;
   }
   DynXdr_Destroy(&stream, TRUE);
   return true;
}

bool GetDynamic() {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      // Only DynXdr_Get is armed here. A failing create would return false just like the expected
      // failure, so it is reported separately.
      ADD_FAILURE() << "DynXdr_Create failed";
      return false;
   }
   const bool ok = DynXdr_Get(&stream) != nullptr;
   DynXdr_Destroy(&stream, TRUE);
   return ok;
}

bool DecodeEnum() {
   DecodeStream decode(Word(5));
   // The stream holds 5, so 99 can only remain if the failing call stored nothing. Position 0
   // shows that it consumed nothing either. This holds whether xdr_enum itself or the x_getlong
   // beneath it fails.
   enum_t value = 99;
   if (!xdr_enum(&decode.stream, &value)) {
      EXPECT_EQ(value, 99);
      EXPECT_EQ(XDR_GETPOS(&decode.stream), 0u);
      return false;
   }
   return value == 5;
}

bool DecodeBool() {
   DecodeStream decode(Word(1));
   // 42 is neither TRUE nor FALSE, so any store by the failing call would show.
   bool_t value = 42;
   if (!xdr_bool(&decode.stream, &value)) {
      EXPECT_EQ(value, 42);
      EXPECT_EQ(XDR_GETPOS(&decode.stream), 0u);
      return false;
   }
   return value == TRUE;
}

// Used for a failing x_getbytes, which strikes inside xdr_string after the length word was read.
// Unlike DecodeTextUntouched it therefore claims nothing about position or pointer, and passes
// whatever is left to xdr_free on both paths.
bool DecodeText() {
   DecodeStream decode(Join({Word(3), Text("abc"), Bytes{0}}));
   char *text = nullptr;
   const bool ok = xdr_string(&decode.stream, &text, kTextBound) != FALSE;
   const bool right = ok && text != nullptr && strcmp(text, "abc") == 0;
   xdr_free(XdrText, &text);
   return right;
}

// Used when xdr_string itself is armed: the failure comes before the length is read or memory is
// allocated, so position and pointer must be as they were.
bool DecodeTextUntouched() {
   DecodeStream decode(Join({Word(3), Text("abc"), Bytes{0}}));
   char *text = nullptr;
   if (!xdr_string(&decode.stream, &text, kTextBound)) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(XDR_GETPOS(&decode.stream), 0u);
      return false;
   }
   xdr_free(XdrText, &text);
   return true;
}

bool DecodeOptional() {
   // The words are the flag saying a record follows, the length of an empty string and the kind,
   // 4.
   DecodeStream decode(Join({Word(1), Word(0), Word(4)}));
   Record *record = nullptr;
   if (!XdrOptionalRecord(&decode.stream, &record)) {
      EXPECT_EQ(record, nullptr);
      EXPECT_EQ(XDR_GETPOS(&decode.stream), 0u);
      return false;
   }
   const bool right = record != nullptr && record->kind == 4;
   xdr_free(XdrOptionalRecord, &record);
   return right;
}

bool EncodeTextMemory() {
   // The text needs 8 bytes, 4 for the length and 4 for "abc" with its padding, so lack of room
   // cannot be what makes the call fail.
   unsigned char bytes[16];
   XDR stream;
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes), sizeof bytes, XDR_ENCODE);
   char *text = const_cast<char *>("abc");
   return xdr_string(&stream, &text, kTextBound) != FALSE;
}

bool EncodeTextDynamic() {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      return false;
   }
   char *text = const_cast<char *>("abc");
   const bool ok = xdr_string(&stream, &text, kTextBound) != FALSE;
   DynXdr_Destroy(&stream, TRUE);
   return ok;
}

// Both x_putlong and x_putbytes appear twice, since one name has to cover the operation of memory
// streams and of dynamic streams alike.
INSTANTIATE_TEST_SUITE_P(
    Functions, FailureForm,
    ::testing::Values(FaultCase{"RpcChannelSetRetVals", "RpcChannel_SetRetVals", SetRetVals},
                      FaultCase{"HalvikWrapArray", "Halvik_WrapArray", WrapArray},
                      FaultCase{"UnicodeGetAllocBytes", "Unicode_GetAllocBytes", ToUtf16},
                      FaultCase{"UnicodeAllocWithLength", "Unicode_AllocWithLength", ToUtf8},
                      FaultCase{"DynXdrCreate", "DynXdr_Create", CreateDynamic},
                      FaultCase{"DynXdrGet", "DynXdr_Get", GetDynamic},
                      FaultCase{"XdrEnum", "xdr_enum", DecodeEnum},
                      FaultCase{"XdrBool", "xdr_bool", DecodeBool},
                      FaultCase{"XdrString", "xdr_string", DecodeTextUntouched},
                      FaultCase{"XdrPointer", "xdr_pointer", DecodeOptional},
                      FaultCase{"XGetlong", "x_getlong", DecodeEnum},
                      FaultCase{"XGetbytes", "x_getbytes", DecodeText},
                      FaultCase{"XPutlongMemory", "x_putlong", EncodeTextMemory},
                      FaultCase{"XPutlongDynamic", "x_putlong", EncodeTextDynamic},
                      FaultCase{"XPutbytesMemory", "x_putbytes", EncodeTextMemory},
                      FaultCase{"XPutbytesDynamic", "x_putbytes", EncodeTextDynamic}),
    NameOfRow());

using Journal = HostTest;

// Copies the names into strings, so the list can be compared as a whole and does not depend on the
// journal afterwards.
std::vector<std::string> JournalNames() {
   std::vector<std::string> names;
   for (size_t i = 0; i < HostCalls_Count(); ++i) {
      names.push_back(HostCalls_Get(i));
   }
   return names;
}

TEST_F(Journal, RecordsExportedCallsInOrderButNotStreamOperations) {
   Debug("x");
   DecodeStream decode(Join({Word(1), Word(1), Text("a"), Bytes{0, 0, 0}, Word(2)}));
   Record *record = nullptr;
   ASSERT_TRUE(XdrOptionalRecord(&decode.stream, &record));
   xdr_free(XdrOptionalRecord, &record);
   Log("y");

   // DecodeStream accounts for the xdrmem_create entry. The free pass walks the record with the
   // same functions as the decode, so the pointer, string and enum calls appear again after
   // xdr_free.
   EXPECT_EQ(JournalNames(),
             (std::vector<std::string>{"Debug", "xdrmem_create", "xdr_pointer", "xdr_string", "xdr_enum",
                                       "xdr_free", "xdr_pointer", "xdr_string", "xdr_enum", "Log"}));
   EXPECT_EQ(HostCalls_CountOf("xdr_pointer"), 2u);
   EXPECT_EQ(HostCalls_CountOf("xdr_bool"), 0u); // xdr_pointer's own flag is not a caller's call
   EXPECT_EQ(HostCalls_CountOf("x_getlong"), 0u);
   EXPECT_EQ(HostCalls_CountOf("NoSuchFunction"), 0u);
   EXPECT_EQ(HostCalls_CountOf(nullptr), 0u);
   // Valid indexes end at the count minus one; the count itself gives null.
   EXPECT_EQ(HostCalls_Get(HostCalls_Count()), nullptr);

   // The same reset that disarms faults also empties the journal.
   HostFault_Reset();
   EXPECT_EQ(HostCalls_Count(), 0u);
   EXPECT_EQ(HostCalls_CountOf("Debug"), 0u);
}

} // namespace
