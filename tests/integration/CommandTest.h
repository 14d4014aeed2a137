// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The fixture of the command cases: what they check of a reply that succeeded or failed, the
// settings they start from, and the one shape of a row that makes a command stop at a step.
// A file of cases says `using namespace integration;`, and `using casetable::PrintTo;` for rows of
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/Settings.h"
#include "../support/Wire.h"
#include "CaseTable.h"

namespace integration {

using casetable::NameOfRow;
using casetable::PrintTo;
using hostservice::CommandOptions;
using hostservice::CommandReply;
using hostservice::ReplyForm;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::Bytes;
using testsupport::Call;
using testsupport::DebugLine;
using testsupport::LogLevelLine;
using testsupport::LogLine;
using testsupport::ReadLog;
using testsupport::SecretBytes;
using testsupport::SetRequestArgs;
using testsupport::Settings;
using testsupport::StoredValue;
using testsupport::Sz;

// The registry step's line when the Winlogon key does not open, with the last error as "0x5".
inline LogLine OpenFailed(const std::string &lastError) {
   return LogLevelLine("RegistryKey::Open: Failed to open key "
                       "\"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\", last error " +
                       lastError + ".\n");
}

// Where a command stops, and what it has changed by then: nothing is rolled back.
struct FailureCase {
   const char *name;
   const char *hostFault = nullptr; // a host-library function whose `hostNth` call fails
   uint32_t hostNth = 0;
   const char *win32Fault = nullptr; // a Win32 call whose `win32Nth` call fails with `code`
   uint32_t win32Nth = 0;
   int64_t code = 0;
   const char *text;
   std::vector<LogLine> lines; // after the Enter line, before any Exit line
   size_t stepsDone;           // how many of the command's changes were made
   bool withHandle = false;    // the open still hands out a handle, for the plug-in to close
};

class CommandTest : public testsupport::PluginTest {
protected:
   // Every Winlogon value and the secret, as a tool or an earlier set left them: "AutoAdminLogon",
   // the account, a pending logon count and a clear-text password in the registry.
   static Settings EverySetting(const std::string &autoAdminLogon, const std::string &domain,
                                const std::string &user, uint8_t logonCount, const std::string &secret) {
      Settings settings;
      settings.autoAdminLogon = Sz(autoAdminLogon);
      settings.defaultDomainName = Sz(domain);
      settings.defaultUserName = Sz(user);
      settings.autoLogonCount = StoredValue{testsupport::kRegDword, {logonCount, 0, 0, 0}};
      settings.defaultPassword = Sz("clear-text");
      settings.secret = SecretBytes(secret);
      return settings;
   }

   void ExpectSucceeded(const CommandReply &reply) {
      EXPECT_EQ(reply.result, TRUE);
      EXPECT_EQ(reply.form, ReplyForm::StaticText);
      EXPECT_TRUE(reply.bytes.empty());
      EXPECT_EQ(platform->OpenHandles(), 0U);
   }

   // Plants the row's faults; a host fault that cannot be armed is fatal.
   void Arm(const FailureCase &failure) {
      if (failure.hostFault != nullptr) {
         ASSERT_TRUE(HostFault_Arm(failure.hostFault, failure.hostNth));
      }
      if (failure.withHandle) {
         platform->AnswerOpenPolicy(failure.win32Nth, failure.code);
      } else if (failure.win32Fault != nullptr) {
         platform->FailCall(failure.win32Fault, failure.win32Nth, failure.code);
      }
   }

   // The row's text as the error reply, the log from `enter` through the row's lines to `exit`
   // for a handler that logs one, and every handle closed.
   void ExpectFailed(const CommandReply &reply, const FailureCase &failure, const LogLine &enter,
                     const std::optional<LogLine> &exit = std::nullopt) {
      EXPECT_EQ(reply.result, FALSE);
      EXPECT_EQ(reply.form, ReplyForm::ErrorText);
      EXPECT_EQ(reply.Text(), failure.text);
      std::vector<LogLine> expected{enter};
      expected.insert(expected.end(), failure.lines.begin(), failure.lines.end());
      if (exit) {
         expected.push_back(*exit);
      }
      EXPECT_THAT(ReadLog(), ElementsAreArray(expected));
      EXPECT_EQ(platform->OpenHandles(), 0U);
   }
};

} // namespace integration
