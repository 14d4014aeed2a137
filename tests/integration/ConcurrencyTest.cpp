// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Eight host threads issue mixed commands against one loaded plug-in, one host library and one
// Win32 subset. The plug-in takes no locks and promises no atomicity across values: every reply
// must be well formed, and each value and the secret must end holding what one command wrote.
#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/Settings.h"
#include "../support/Wire.h"

namespace {

using hostservice::CommandReply;
using hostservice::ReplyForm;
using testsupport::Sz;

// Starts worker threads, each with its own user, domain and password, that send randomly chosen
// set, query, clear and requirements commands. The workers only count malformed and failed
// replies; once they are joined, the main thread checks the counts, the open handles and the state
// left behind. As the strings differ per thread, a stored value that mixes two writes matches none
// of them.
constexpr int kThreads = 8;
constexpr int kCommandsPerThread = 400;

std::string UserOf(int thread) {
   return "user" + std::to_string(thread);
}

std::string DomainOf(int thread) {
   return "DOMAIN" + std::to_string(thread);
}

std::string PasswordOf(int thread) {
   return "password-of-thread-" + std::to_string(thread);
}

class ConcurrencyTest : public testsupport::PluginTest {};

TEST_F(ConcurrencyTest, MixedCommandsFromEightThreads) {
   std::atomic<int> malformed{0};
   std::atomic<int> failed{0};
   auto work = [&](int thread) {
      // Each thread has its own generator, as std::mt19937 must not be shared without a lock. The
      // fixed seeds, 1 for thread 0 and 7920 for thread 1, repeat the same commands on each run;
      // only the interleaving varies.
      std::mt19937 random(static_cast<uint32_t>(thread) * 7919U + 1);
      const testsupport::Bytes args =
          testsupport::SetRequestArgs(DomainOf(thread) + "\\" + UserOf(thread), PasswordOf(thread));
      for (int i = 0; i < kCommandsPerThread; ++i) {
         CommandReply reply;
         switch (random() % 4) {
         case 0:
            reply = host->Dispatch("ghi.guest.autologon.set", args);
            break;
         case 1:
            reply = host->Dispatch("ghi.guest.autologon.query", {});
            if (reply.result == TRUE && !testsupport::ParseQueryReply(reply.bytes)) {
               ++malformed;
            }
            break;
         case 2:
            reply = host->Dispatch("ghi.guest.autologon.clear", {});
            break;
         default:
            reply = host->Dispatch("ghi.guest.autologon.requirements", {});
            if (reply.bytes != testsupport::Words({1, 1, 1})) {
               ++malformed;
            }
            break;
         }
         if (!reply.violations.empty()) {
            ++malformed;
         }
         // A set or clear that finds a value or the secret already removed by another thread must
         // still succeed, so any refusal counts.
         if (reply.result != TRUE) {
            ++failed;
         }
         // Thread 0 empties the shared log at its commands 0, 100, 200 and 300, so that it does
         // not grow through all 3200 commands.
         if (i % 100 == 0 && thread == 0) {
            HostLog_Clear();
         }
      }
   };
   std::vector<std::thread> threads;
   for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back(work, thread);
   }
   for (std::thread &thread : threads) {
      thread.join();
   }
   EXPECT_EQ(malformed.load(), 0);
   EXPECT_EQ(failed.load(), 0);
   EXPECT_EQ(platform->OpenHandles(), 0U);

   // Per value the last writer wins; mixed end states are fine.
   auto written = [](const std::optional<testsupport::StoredValue> &value, auto textOf) {
      // An absent value passes. Each value is matched alone, so "user3" beside "DOMAIN5" is
      // accepted.
      if (!value) {
         return true;
      }
      for (int thread = 0; thread < kThreads; ++thread) {
         if (*value == Sz(textOf(thread))) {
            return true;
         }
      }
      return false;
   };
   const testsupport::Settings end = testsupport::Settings::Read(*platform);
   EXPECT_TRUE(!end.autoAdminLogon || *end.autoAdminLogon == Sz("0") || *end.autoAdminLogon == Sz("1"));
   EXPECT_TRUE(written(end.defaultUserName, UserOf));
   EXPECT_TRUE(written(end.defaultDomainName, DomainOf));
   // A set deletes both values and no command here writes them.
   EXPECT_FALSE(end.autoLogonCount.has_value());
   EXPECT_FALSE(end.defaultPassword.has_value());
   // No secret is fine, as a clear may have come last; the loop is then skipped, so the empty
   // optional is not dereferenced.
   bool secretWritten = !end.secret;
   for (int thread = 0; thread < kThreads && !secretWritten; ++thread) {
      secretWritten = *end.secret == testsupport::SecretBytes(PasswordOf(thread));
   }
   EXPECT_TRUE(secretWritten) << "the secret holds no password that a set stored";
}

} // namespace
