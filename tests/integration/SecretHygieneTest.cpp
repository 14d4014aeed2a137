// The password's copies are wiped before they are freed: the plug-in's own (the UTF-16
// conversion, the wide copy, the LSA holder's characters) and the decoded request's, which the
// host library frees. Observed at the allocator, not taken on trust.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/SecretWatch.h"
#include "../support/Wire.h"
#include "halvik/hostlib.h"

namespace {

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
   const char *win32Fault;
   int64_t code;
   bool succeeds;
};

// A row prints as its name.
void PrintTo(const Path &row, std::ostream *out) {
   *out << row.name;
}

class SecretHygienePathTest : public SecretHygieneTest, public ::testing::WithParamInterface<Path> {};

TEST_P(SecretHygienePathTest, NoFreedBlockHoldsThePassword) {
   if (GetParam().win32Fault != nullptr) {
      platform->FailCall(GetParam().win32Fault, 1, GetParam().code);
   }
   SecretWatch watch(kPassword, Watched());
   halvikhost::CommandReply reply =
       Run("ghi.guest.autologon.set", testsupport::SetRequestArgs("alice", kPassword));
   EXPECT_EQ(reply.result, GetParam().succeeds ? TRUE : FALSE);
   EXPECT_EQ(watch.Unwiped(), std::vector<std::string>{});
   // The conversion, the wide copy, the holders' characters and the decoded request at least.
   EXPECT_GE(watch.Checked(), 4U);
}

INSTANTIATE_TEST_SUITE_P(Set, SecretHygienePathTest,
                         ::testing::Values(Path{"Stored", nullptr, 0, true},
                                           Path{"PolicyOpenFails", "LsaOpenPolicy", 0xC0000022, false},
                                           Path{"StoreRefused", "LsaStorePrivateData", 0xC0000022, false},
                                           Path{"RegistryFails", "RegSetValueExW", 5, false}),
                         [](const ::testing::TestParamInfo<Path> &row) {
                            return std::string(row.param.name);
                         });

// The watch itself: a copy freed unwiped by watched code is seen, by free and by delete.
TEST_F(SecretHygieneTest, TheWatchSeesAnUnwipedCopy) {
   const void *self = BaseOf(reinterpret_cast<const void *>(&BaseOf));
   SecretWatch watch(kPassword, {self});
   char *narrow = static_cast<char *>(std::malloc(kPassword.size() + 1));
   std::memcpy(narrow, kPassword.c_str(), kPassword.size() + 1);
   std::free(narrow);
   auto *wide = new char16_t[kPassword.size()];
   for (size_t i = 0; i < kPassword.size(); ++i) {
      wide[i] = static_cast<char16_t>(kPassword[i]);
   }
   delete[] wide;
   EXPECT_EQ(watch.Unwiped().size(), 2U);
}

} // namespace
