// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The LSA secret's owners and operations against the Win32 subset. LsaOpenPolicy is
// interposed here (autologon_core is linked statically, so its calls bind to this program's
// definition) to see what the plug-in passes and to make a failed open hand out a handle.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <win32/control.h>

#include "AllocationWatch.h"
#include "AutologonLsa.h"
#include "HostLog.h"
#include "halvik/control.h"

namespace {

using testsupport::DebugLine;
using testsupport::LogLine;
using testsupport::ReadLog;

using OpenPolicyFn = NTSTATUS (*)(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);

// What one intercepted open was given. The attributes are copied as raw bytes, and stay empty for
// a null pointer, so a missing structure cannot pass for a zeroed one.
struct SeenOpen {
   bool systemNameNull = false;
   std::vector<uint8_t> attributes;
};

std::vector<SeenOpen> gOpens;
NTSTATUS gFailAfterOpening = 0; // non-zero: open for real, then answer this status

// Finds the subset's own LsaOpenPolicy behind the definition at the end of this program. A plain
// call by name would bind to that definition and recurse. The static keeps the looked-up pointer
// for later calls.
OpenPolicyFn SubsetOpenPolicy() {
   static const OpenPolicyFn subset = [] {
      void *symbol = dlsym(RTLD_NEXT, "LsaOpenPolicy");
      OpenPolicyFn function = nullptr;
      static_assert(sizeof(function) == sizeof(symbol), "function and data pointers have one size");
      // The bytes are copied because standard C++ does not guarantee a cast from a data pointer to
      // a function pointer.
      std::memcpy(&function, &symbol, sizeof(function));
      return function;
   }();
   return subset;
}

class LsaTest : public ::testing::Test {
protected:
   void SetUp() override {
      win32::Reset();
      HostLog_Clear();
      gOpens.clear();
      gFailAfterOpening = 0;
   }
   void TearDown() override { win32::Reset(); }
};

TEST_F(LsaTest, OpensTheLocalPolicyWithAllZeroAttributes) {
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   ASSERT_NE(policy, nullptr);
   ASSERT_EQ(gOpens.size(), 1U);
   EXPECT_TRUE(gOpens[0].systemNameNull);
   EXPECT_EQ(gOpens[0].attributes, std::vector<uint8_t>(sizeof(LSA_OBJECT_ATTRIBUTES), 0));
   EXPECT_EQ(win32::Journal().at(0).access, 0x20U);
   LsaClose(policy);
   EXPECT_TRUE(ReadLog().empty());
}

TEST_F(LsaTest, AFailedOpenThatHandsOutAHandleStillClosesIt) {
   gFailAfterOpening = static_cast<NTSTATUS>(0xC0000022);
   EXPECT_EQ(AutologonOpenLsaPolicy(POLICY_CREATE_SECRET), nullptr);
   EXPECT_EQ(win32::OpenHandles(), 0U);
   EXPECT_EQ(ReadLog(),
             (std::vector<LogLine>{DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                                   DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n")}));
}

TEST_F(LsaTest, HoldersBuildCountedRecordsWithoutATerminator) {
   // Null and empty differ: a null text yields no record at all, an empty one a record with zero
   // lengths and a null buffer.
   LsaString empty(static_cast<const WCHAR *>(nullptr));
   EXPECT_EQ(empty.Record(), nullptr);

   LsaString none(WIDE(""));
   ASSERT_NE(none.Record(), nullptr);
   EXPECT_EQ(none.Record()->Length, 0);
   EXPECT_EQ(none.Record()->MaximumLength, 0);
   EXPECT_EQ(none.Record()->Buffer, nullptr);

   LsaString name(WIDE("DefaultPassword"));
   ASSERT_NE(name.Record(), nullptr);
   // Lengths are in bytes: 15 characters * 2 = 30. A counted terminator would make it 32.
   EXPECT_EQ(name.Record()->Length, 30);
   EXPECT_EQ(name.Record()->MaximumLength, 30);
   EXPECT_EQ(std::memcmp(name.Record()->Buffer, WIDE("DefaultPassword"), 30), 0);

   SecretWString longest(256, WIDE('p'));
   LsaString value(longest);
   EXPECT_EQ(value.Record()->Length, 512);
   EXPECT_EQ(value.Record()->MaximumLength, 512);
}

TEST_F(LsaTest, TheNameHolderIsBuiltBeforeTheValueHolder) {
   if (!testsupport::AllocationWatch::Reaches()) {
      GTEST_SKIP() << "the allocator is not the program's own here";
   }
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   const SecretWString password(WIDE("abcdefghijk"));
   std::vector<size_t> requested;
   {
      // A watch without faults just records sizes. It starts after the policy and the password
      // exist, so their allocations stay out of the list, which is copied before the watch ends.
      testsupport::AllocationWatch watch;
      EXPECT_TRUE(AutologonUpdateDefaultPassword(policy, password));
      requested = watch.Requested();
   }
   LsaClose(policy);
   // Characters, then record, for the name (15 characters) and then for the value (11).
   ASSERT_GE(requested.size(), 4U);
   // The sizes tell the holders apart: 15 * 2 = 30 bytes for the name, 11 * 2 = 22 for the value.
   // Later allocations are left out of the comparison.
   EXPECT_EQ(std::vector<size_t>(requested.begin(), requested.begin() + 4),
             (std::vector<size_t>{30, sizeof(LSA_UNICODE_STRING), 22, sizeof(LSA_UNICODE_STRING)}));
}

TEST_F(LsaTest, RemovingAMissingSecretSucceedsSilently) {
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   EXPECT_TRUE(AutologonRemoveDefaultPassword(policy));
   win32::SetSecret("DefaultPassword", {1, 0});
   EXPECT_TRUE(AutologonRemoveDefaultPassword(policy));
   EXPECT_FALSE(win32::GetSecret("DefaultPassword").has_value());
   LsaClose(policy);
   EXPECT_TRUE(ReadLog().empty());
}

NTSTATUS gReleased = 0;
LSA_HANDLE gReleasedHandle = nullptr;
int gReleases = 0;

// A plain function has no object to record into, so the count and the handle go to globals, and
// the test resets the count first.
NTSTATUS CountingRelease(LSA_HANDLE handle) {
   ++gReleases;
   gReleasedHandle = handle;
   return gReleased;
}

TEST_F(LsaTest, TheGuardReleasesItsHandleOnceAtTheEndOfItsScope) {
   // The address of a local serves as the handle, since CountingRelease stores it without using
   // what it points to.
   int object = 0;
   gReleases = 0;
   {
      HandleGuard guard(CountingRelease, &object);
      EXPECT_EQ(gReleases, 0);
   }
   EXPECT_EQ(gReleases, 1);
   EXPECT_EQ(gReleasedHandle, &object);
}

} // namespace

// C linkage outside the unnamed namespace gives the definition the symbol that the plug-in's calls
// look for. It records the arguments, then forwards them, so the handle and journal entries are
// real.
extern "C" NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                                  ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle) {
   SeenOpen seen;
   seen.systemNameNull = SystemName == nullptr;
   if (ObjectAttributes != nullptr) {
      const auto *bytes = reinterpret_cast<const uint8_t *>(ObjectAttributes);
      seen.attributes.assign(bytes, bytes + sizeof(*ObjectAttributes));
   }
   gOpens.push_back(seen);
   NTSTATUS status = SubsetOpenPolicy()(SystemName, ObjectAttributes, DesiredAccess, PolicyHandle);
   // The chosen status replaces a success only; a real failure keeps its own code. The handle
   // written by the subset stays in place, which is the case the failed-open test needs.
   return status == 0 && gFailAfterOpening != 0 ? gFailAfterOpening : status;
}
