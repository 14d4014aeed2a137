// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "HostTest.h"
#include "halvik/hostlib.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#include <vector>
#endif

namespace {

// Runs four threads through logging, text conversion and RPC replies at once, then checks that no
// log line, journal entry or fault was lost or doubled. Each thread leaves its results in its own
// slot of two global arrays, and RunOnThreads returns only after all threads have ended, so the
// test reads the slots without a lock. The fault must be armed before the threads start, and each
// thread has to take its own reply record.
constexpr int kThreads = 4;
constexpr int kRounds = 400;

// std::thread is missing from mingw-w64's win32 thread model.
void RunOnThreads(void (*body)(int)) {
#if defined(_WIN32)
   // CreateThread passes a single pointer, so the function and its index travel together in one
   // struct.
   struct Start {
      void (*body)(int);
      int index;
   };
   // The threads read these entries by address, so the array must outlive them; the wait below
   // keeps this frame alive until they are done.
   Start starts[kThreads];
   HANDLE handles[kThreads];
   for (int i = 0; i < kThreads; ++i) {
      starts[i] = {body, i};
      handles[i] = CreateThread(
          nullptr, 0,
          [](void *start) -> DWORD {
             static_cast<Start *>(start)->body(static_cast<Start *>(start)->index);
             return 0;
          },
          &starts[i], 0, nullptr);
   }
   WaitForMultipleObjects(kThreads, handles, TRUE, INFINITE);
   for (HANDLE handle : handles) {
      CloseHandle(handle);
   }
#else
   std::vector<std::thread> threads;
   for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back(body, i);
   }
   for (std::thread &thread : threads) {
      // Destroying a std::thread that is still joinable ends the program, so every one is joined
      // before the vector goes.
      thread.join();
   }
#endif
}

// The thread body is a plain function pointer and cannot capture anything, hence the globals. With
// one slot per thread, no two threads write the same element.
int gFailedConversions[kThreads];
uint32_t gRetValsCalls[kThreads];

void Hammer(int thread) {
   // Holds a two-byte and a four-byte UTF-8 sequence, so the round trip covers a single UTF-16
   // unit as well as a surrogate pair.
   const char *text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
   RpcRequest request = {};
   for (int round = 0; round < kRounds; ++round) {
      Debug("thread %u round %u <%S>\n", static_cast<uint32_t>(thread), static_cast<uint32_t>(round),
            u"\U0001F600");
      Log("thread %u round %u %s\n", static_cast<uint32_t>(thread), static_cast<uint32_t>(round), "log");
      void *wide = Unicode_GetAllocBytes(text, HALVIK_ENCODING_UTF16LE);
      char *back = wide != nullptr ? Unicode_AllocWithLength(wide, -1, HALVIK_ENCODING_UTF16LE) : nullptr;
      if (back == nullptr || strcmp(back, text) != 0) {
         ++gFailedConversions[thread];
      }
      free(back);
      free(wide);
      RpcChannel_SetRetVals(&request, "ok", TRUE);
   }
   // The record belongs to the calling thread, so it has to be read here, before the thread ends.
   HostRetVals record;
   HostRetVals_Take(&record);
   gRetValsCalls[thread] = record.calls;
}

using Threads = HostTest;

TEST_F(Threads, ConcurrentCallsKeepWholeLinesCountsAndFaults) {
   // Exactly one conversion of all threads' must hit the fault.
   ASSERT_TRUE(HostFault_Arm("Unicode_AllocWithLength", kThreads * kRounds / 2));
   RunOnThreads(Hammer);

   int failed = 0;
   for (int i = 0; i < kThreads; ++i) {
      failed += gFailedConversions[i];
      EXPECT_EQ(gRetValsCalls[i], static_cast<uint32_t>(kRounds)) << "the record is per thread";
   }
   // The fault was armed for call 800 of 1600. Whichever thread makes that call gets null and
   // counts one failure.
   EXPECT_EQ(failed, 1);

   const uint32_t perFunction = kThreads * kRounds;
   EXPECT_EQ(HostCalls_CountOf("Debug"), perFunction);
   EXPECT_EQ(HostCalls_CountOf("Log"), perFunction);
   EXPECT_EQ(HostCalls_CountOf("Unicode_GetAllocBytes"), perFunction);
   EXPECT_EQ(HostCalls_CountOf("Unicode_AllocWithLength"), perFunction);
   // A round makes five journalled calls: Debug, Log, the two conversions and
   // RpcChannel_SetRetVals. That makes 8000 in all.
   EXPECT_EQ(HostCalls_Count(), 5u * perFunction);

   // Every line is whole and appears once.
   ASSERT_EQ(HostLog_Count(), 2u * perFunction);
   std::set<std::tuple<int32_t, int, int>> seen;
   for (size_t i = 0; i < HostLog_Count(); ++i) {
      char line[128];
      int32_t level = 0;
      ASSERT_GT(HostLog_Get(i, &level, line, sizeof line), 0);
      int thread = -1;
      int round = -1;
      char tail[32] = {};
      // The width 31 leaves room for the NUL in tail.
      ASSERT_EQ(sscanf(line, "thread %d round %d %31[^\n]", &thread, &round, tail), 3) << line;
      // The line is rebuilt from the parsed numbers and compared as a whole, which catches a
      // missing newline or trailing text that sscanf would let pass.
      char expected[128];
      snprintf(expected, sizeof expected, "thread %d round %d %s\n", thread, round,
               level == HOST_LOG_DEBUG ? "<\xF0\x9F\x98\x80>" : "log");
      ASSERT_STREQ(line, expected);
      // The insert reports false when this level, thread and round were already seen, so a doubled
      // line is caught.
      EXPECT_TRUE(seen.emplace(level, thread, round).second) << line;
   }
   EXPECT_EQ(seen.size(), 2u * perFunction);
}

} // namespace
