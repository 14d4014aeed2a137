// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The password's copies are wiped before they are freed: the plug-in's own (the UTF-16
// conversion, the wide copy, the LSA holder's characters) and the decoded request's, which the
// host library frees. Observed at the allocator, not taken on trust.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/SecretWatch.h"
#include "../support/Wire.h"
#include "CaseTable.h"
#include "halvik/hostlib.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using testsupport::SecretWatch;

const std::string kPassword = "hygiene-5d1c8e2b-MARKER-a90f3e7c4b";

const void *BaseOf(const void *address) {
   Dl_info info = {};
   return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

class SecretHygieneTest : public testsupport::PluginTest {
protected:
   void SetUp() override {
      testsupport::PluginTest::SetUp();
      if (!SecretWatch::Possible()) {
         GTEST_SKIP() << "the allocator is not the program's own here";
      }
   }

   std::vector<const void *> Watched() const {
      return {host->Library()->Base(), BaseOf(reinterpret_cast<const void *>(&Debug))};
   }
};

struct Path {
   const char *name;
   std::string password;
   const char *win32Fault = nullptr; // fails its first call with `code`
   int64_t code = 0;
   bool succeeds;
};

class SecretHygienePathTest : public SecretHygieneTest, public ::testing::WithParamInterface<Path> {};

TEST_P(SecretHygienePathTest, NoFreedBlockHoldsThePassword) {
   if (GetParam().win32Fault != nullptr) {
      platform->FailCall(GetParam().win32Fault, 1, GetParam().code);
   }
   SecretWatch watch(GetParam().password, Watched());
   hostservice::CommandReply reply =
       Run("ghi.guest.autologon.set", testsupport::SetRequestArgs("alice", GetParam().password));
   EXPECT_EQ(reply.result, GetParam().succeeds ? TRUE : FALSE);
   EXPECT_EQ(watch.Unwiped(), std::vector<std::string>{});
   // The conversion, the holders' characters and the decoded request at least; the wide copy
   // too, unless it is short enough to live inside its string (whose own test sees its wipe).
   EXPECT_GE(watch.Checked(), 4U);
}

INSTANTIATE_TEST_SUITE_P(Set, SecretHygienePathTest,
                         ::testing::Values(Path{.name = "Stored", .password = kPassword, .succeeds = true},
                                           Path{
                                               .name = "ShortStored", .password = "Qz7#kX", .succeeds = true},
                                           // Stored up to its NUL, and wiped to its last decoded byte.
                                           Path{.name = "EmbeddedNul",
                                                .password = kPassword + '\0' + "tail-c40e9b17-MARKER",
                                                .succeeds = true},
                                           Path{.name = "PolicyOpenFails",
                                                .password = kPassword,
                                                .win32Fault = "LsaOpenPolicy",
                                                .code = 0xC0000022,
                                                .succeeds = false},
                                           Path{.name = "StoreRefused",
                                                .password = kPassword,
                                                .win32Fault = "LsaStorePrivateData",
                                                .code = 0xC0000022,
                                                .succeeds = false},
                                           Path{.name = "RegistryFails",
                                                .password = kPassword,
                                                .win32Fault = "RegSetValueExW",
                                                .code = 5,
                                                .succeeds = false}),
                         NameOfRow());

// The watch itself: what is left of a copy freed by watched code, by free or by delete. Every
// byte of the block counts, so a wipe that stops short is seen wherever it stops.
struct FreedCopy {
   const char *name;
   bool utf16 = false;    // else UTF-8
   size_t wipeFrom = 0;   // the bytes of the copy wiped before it is freed, from and to
   size_t wipeTo;         // kToTheEnd: to the copy's end
   bool byDelete = false; // else by free
   bool reported;
};

constexpr size_t kToTheEnd = SIZE_MAX;

class SecretWatchTest : public SecretHygieneTest, public ::testing::WithParamInterface<FreedCopy> {};

TEST_P(SecretWatchTest, ReportsWhatAWipeLeftOfTheCopy) {
   const FreedCopy &row = GetParam();
   std::string copy;
   for (char unit : kPassword) {
      copy += unit;
      if (row.utf16) {
         copy += '\0';
      }
   }
   const size_t wipeTo = row.wipeTo == kToTheEnd ? copy.size() : row.wipeTo;
   std::fill(copy.begin() + static_cast<std::ptrdiff_t>(row.wipeFrom),
             copy.begin() + static_cast<std::ptrdiff_t>(wipeTo), '\0');

   const void *self = BaseOf(reinterpret_cast<const void *>(&BaseOf));
   SecretWatch watch(kPassword, {self});
   // Direct operator calls and volatile pointers, which the compiler may not drop as it may drop
   // a new-expression or a malloc whose block is never read.
   if (row.byDelete) {
      void *block = ::operator new[](copy.size());
      std::memcpy(block, copy.data(), copy.size());
      ::operator delete[](block);
   } else {
      void *(*volatile allocate)(size_t) = std::malloc;
      void (*volatile release)(void *) = std::free;
      void *block = allocate(copy.size());
      std::memcpy(block, copy.data(), copy.size());
      release(block);
   }
   EXPECT_GE(watch.Checked(), 1U);
   EXPECT_EQ(watch.Unwiped().empty(), !row.reported);
}

// The password has 34 characters: 34 bytes in UTF-8, 68 in UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Copies, SecretWatchTest,
    ::testing::Values(
        FreedCopy{.name = "Utf8Unwiped", .wipeTo = 0, .reported = true},
        FreedCopy{.name = "Utf16Unwiped", .utf16 = true, .wipeTo = 0, .byDelete = true, .reported = true},
        FreedCopy{.name = "Utf8FirstHalfWiped", .wipeTo = 17, .reported = true},
        FreedCopy{
            .name = "Utf16FirstHalfWiped", .utf16 = true, .wipeTo = 34, .byDelete = true, .reported = true},
        FreedCopy{.name = "Utf16AllButTheLastUnitWiped", .utf16 = true, .wipeTo = 66, .reported = true},
        FreedCopy{.name = "Utf8AllButTheLastByteWiped", .wipeTo = 33, .byDelete = true, .reported = true},
        FreedCopy{.name = "Utf8SecondHalfWiped", .wipeFrom = 17, .wipeTo = kToTheEnd, .reported = true},
        FreedCopy{.name = "Utf8Wiped", .wipeTo = kToTheEnd, .reported = false},
        FreedCopy{
            .name = "Utf16Wiped", .utf16 = true, .wipeTo = kToTheEnd, .byDelete = true, .reported = false}),
    NameOfRow());

} // namespace
