// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "HostTest.h"
#include "halvik/hostlib.h"

namespace {

using HostLog = HostTest;

// Checks that the log sink keeps formatted lines with their levels in call order, and how
// HostLog_Get reports length, cut text and a missing line. This helper reads one line into a fixed
// buffer, while the other tests call HostLog_Get directly with small or absent buffers.
std::string LineText(size_t index, int32_t *level) {
   char text[256];
   const ptrdiff_t length = HostLog_Get(index, level, text, sizeof text);
   EXPECT_GE(length, 0);
   return text;
}

TEST_F(HostLog, KeepsEachLineWithItsLevelInOrder) {
   Debug("debug %u\n", 1u);
   Log("log %s", "two");
   Debug("");

   ASSERT_EQ(HostLog_Count(), 3u);
   int32_t level = 0;
   EXPECT_EQ(LineText(0, &level), "debug 1\n");
   EXPECT_EQ(level, HOST_LOG_DEBUG);
   EXPECT_EQ(LineText(1, &level), "log two");
   EXPECT_EQ(level, HOST_LOG_LOG);
   EXPECT_EQ(LineText(2, &level), "");
   EXPECT_EQ(level, HOST_LOG_DEBUG);
}

TEST_F(HostLog, GetCutsToTheBufferAndReportsTheFullLength) {
   Log("abcdef");
   char text[4];
   memset(text, 'x', sizeof text);
   // Four bytes hold three characters and the NUL, yet the result is the full length 6, which
   // tells a caller how much room to provide.
   EXPECT_EQ(HostLog_Get(0, nullptr, text, sizeof text), 6);
   EXPECT_STREQ(text, "abc");

   EXPECT_EQ(HostLog_Get(0, nullptr, nullptr, 0), 6);
   // With size 0 not even a NUL is written.
   text[0] = 'x';
   EXPECT_EQ(HostLog_Get(0, nullptr, text, 0), 6);
   EXPECT_EQ(text[0], 'x');
}

TEST_F(HostLog, GetPastTheEndAndClear) {
   Debug("one");
   int32_t level = 99;
   // An empty line has length 0, so a missing one needs -1; the level stays untouched.
   EXPECT_EQ(HostLog_Get(1, &level, nullptr, 0), -1);
   EXPECT_EQ(level, 99);

   HostLog_Clear();
   EXPECT_EQ(HostLog_Count(), 0u);
   EXPECT_EQ(HostLog_Get(0, nullptr, nullptr, 0), -1);
}

} // namespace
