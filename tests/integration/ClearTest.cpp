// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "ghi.guest.autologon.clear": "AutoAdminLogon" = "0" and the secret removed; the names and
// the other values stay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/Settings.h"
#include "../support/Wire.h"
#include "CaseTable.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using hostservice::CommandReply;
using hostservice::ReplyForm;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::Call;
using testsupport::DebugLine;
using testsupport::LogLevelLine;
using testsupport::LogLine;
using testsupport::ReadLog;
using testsupport::SecretBytes;
using testsupport::Settings;
using testsupport::StoredValue;
using testsupport::Sz;

// Runs the clear command through the loaded plug-in and judges it by the reply, the exact log, the
// open handles and the stored state as a whole. A test seeds the platform from a Settings value,
// runs the command and compares what it reads back with a copy of the seed that holds only the
// expected changes, so a side effect on another value shows too. The failure table makes one Win32
// call go wrong per row and checks how far the clear got.
constexpr char kCommand[] = "ghi.guest.autologon.clear";
const LogLine kEnter = DebugLine("AutologonClear: Enter.\n");
const LogLine kExit = DebugLine("AutologonClear: Exit.\n");

class ClearTest : public testsupport::PluginTest {
protected:
   // Automatic logon set for alice, with a logon count and a clear-text password that an
   // older tool left in the registry.
   static Settings Enabled() {
      // The count and the clear-text password are in the seed because a set deletes both while a
      // clear must keep them; without them, a clear that deleted them would go unnoticed.
      Settings settings;
      settings.autoAdminLogon = Sz("1");
      settings.defaultDomainName = Sz("CORP");
      settings.defaultUserName = Sz("alice");
      settings.autoLogonCount = StoredValue{testsupport::kRegDword, {1, 0, 0, 0}};
      settings.defaultPassword = Sz("clear-text");
      settings.secret = SecretBytes("the-secret");
      return settings;
   }

   // The log matcher admits exactly two lines, so a step that logs a failure but still reports
   // success fails here, and so does a line left over from an earlier run.
   void ExpectSucceeded(const CommandReply &reply) {
      EXPECT_EQ(reply.result, TRUE);
      EXPECT_EQ(reply.form, ReplyForm::StaticText);
      EXPECT_TRUE(reply.bytes.empty());
      EXPECT_THAT(ReadLog(), ElementsAre(kEnter, kExit));
      EXPECT_EQ(platform->OpenHandles(), 0U);
   }
};

TEST_F(ClearTest, TurnsLogonOffAndRemovesOnlyTheSecret) {
   Enabled().Write(*platform);
   ExpectSucceeded(Run(kCommand));
   Settings expected = Enabled();
   expected.autoAdminLogon = Sz("0");
   expected.secret.reset();
   EXPECT_EQ(Settings::Read(*platform), expected);

   std::vector<std::string> calls;
   for (const Call &call : platform->Journal()) {
      calls.push_back(call.function + " " + call.path + call.name); // one of the two is empty
   }
   // The order matters: the flag goes to "0" before the policy is opened, so a failure in the LSA
   // steps leaves automatic logon off with the secret still stored. The policy handle is closed
   // before the key, the reverse of the order in which they were opened.
   EXPECT_THAT(calls, ElementsAre("RegOpenKeyExW " + std::string(testsupport::kWinlogonPath),
                                  "RegSetValueExW AutoAdminLogon", "LsaOpenPolicy ",
                                  "LsaStorePrivateData DefaultPassword", "LsaClose ", "RegCloseKey "));
   const std::vector<Call> journal = platform->Journal();
   // The masks are compared for equality, so asking for more rights fails the test just as asking
   // for fewer does. The indexes follow the list above: 0 is the key open, 2 the policy open, 3
   // the removal.
   EXPECT_EQ(journal[0].access, 0x2001FU);
   EXPECT_EQ(journal[2].access, 0x20U);
   // LsaStorePrivateData deletes the secret when its data pointer is null. The key length counts
   // bytes without a terminator: "DefaultPassword" has 15 characters, 30 bytes in UTF-16, and a
   // counted terminator would make it 32.
   EXPECT_EQ(journal[3].detail, "key 30/30, value null; delete");
}

// Round one finds neither a value nor a secret, round two finds "0" and still no secret; both must
// succeed and end alike, so removing an absent secret is no failure.
TEST_F(ClearTest, SucceedsWhereLogonWasNeverSetTwiceInARow) {
   for (int round = 0; round < 2; ++round) {
      HostLog_Clear();
      ExpectSucceeded(Run(kCommand));
      Settings expected;
      expected.autoAdminLogon = Sz("0");
      EXPECT_EQ(Settings::Read(*platform), expected);
   }
}

TEST_F(ClearTest, AQueryAfterwardsReportsOffWithTheLastUser) {
   ASSERT_EQ(Run("ghi.guest.autologon.set", testsupport::SetRequestArgs("CORP\\alice", "pw")).result, TRUE);
   ASSERT_EQ(Run(kCommand).result, TRUE);
   auto reply = testsupport::ParseQueryReply(Run("ghi.guest.autologon.query").bytes);
   ASSERT_TRUE(reply.has_value());
   // The set split the name at the backslash, so the query gives the bare user and the domain is
   // read from the registry. Both outlive the clear; the secret does not.
   EXPECT_EQ(*reply, (testsupport::QueryReply{1, true, 0, "alice"}));
   EXPECT_EQ(platform->GetValue("DefaultDomainName"), Sz("CORP"));
   EXPECT_FALSE(platform->GetSecret().has_value());
}

struct FailureCase {
   const char *name;
   const char *function;
   uint32_t nth;
   int64_t code;
   const char *text;
   std::vector<LogLine> lines; // between the Enter and Exit lines
   // Follows from the call order: false for a fault in RegOpenKeyExW or RegSetValueExW, true from
   // LsaOpenPolicy on.
   bool turnedOff;             // "AutoAdminLogon" was written before the failure
   bool withHandle = false;    // the open still hands out a handle, for the plug-in to close
};

class ClearFailureTest : public ClearTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClearFailureTest, RepliesWithTheStepsTextBetweenEnterAndExit) {
   const FailureCase &test = GetParam();
   Enabled().Write(*platform);
   if (test.withHandle) {
      // The row's function is not read on this path, as the call answered is the policy open. The
      // handle count at the end shows whether the plug-in closed the handle it got along with a
      // non-zero status.
      platform->AnswerOpenPolicy(test.nth, test.code);
   } else {
      platform->FailCall(test.function, test.nth, test.code);
   }
   CommandReply reply = Run(kCommand);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_EQ(reply.form, ReplyForm::ErrorText);
   EXPECT_EQ(reply.Text(), test.text);
   std::vector<LogLine> expected{kEnter};
   expected.insert(expected.end(), test.lines.begin(), test.lines.end());
   expected.push_back(kExit);
   EXPECT_THAT(ReadLog(), ElementsAreArray(expected));
   // The secret is expected to survive in every row, and a flag already written as "0" is not put
   // back to "1": a clear that fails midway does not roll back.
   Settings after = Enabled();
   if (test.turnedOff) {
      after.autoAdminLogon = Sz("0");
   }
   EXPECT_EQ(Settings::Read(*platform), after);
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

// The policy open and the removal share one reply text, so only the log lines tell these steps
// apart. Every row uses nth 1 because a clear calls each function listed here once; a higher
// number would leave the fault unreached.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClearFailureTest,
    ::testing::Values(
        FailureCase{.name = "KeyOpen",
                    .function = "RegOpenKeyExW",
                    .nth = 1,
                    .code = 5,
                    .text = "Failed to open registry key.",
                    .lines = {LogLevelLine(
                        "RegistryKey::Open: Failed to open key "
                        "\"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\", last error 0x5.\n")},
                    .turnedOff = false},
        FailureCase{.name = "AutoAdminLogon",
                    .function = "RegSetValueExW",
                    .nth = 1,
                    .code = 5,
                    .text = "Failed to set registry value.",
                    .lines = {LogLevelLine(
                        "RegistryKey::SetString: Failed to set value \"AutoAdminLogon\", last error 0x5.\n")},
                    .turnedOff = false},
        FailureCase{.name = "PolicyOpen",
                    .function = "LsaOpenPolicy",
                    .nth = 1,
                    .code = 0xC0000022,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n")},
                    .turnedOff = true},
        FailureCase{
            .name = "RemovalRefused",
            .function = "LsaStorePrivateData",
            .nth = 1,
            .code = 0xC0000022,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0xc0000022.\n")},
            .turnedOff = true},
        // Only status 0 opens, and only 0 or "not found" removes: not a success, informational
        // or warning status, which may come with a handle all the same.
        FailureCase{.name = "PolicyOpenAnswersPendingWithAHandle",
                    .function = "LsaOpenPolicy",
                    .nth = 1,
                    .code = 0x103,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x103.\n")},
                    .turnedOff = true,
                    .withHandle = true},
        FailureCase{.name = "PolicyOpenAnswersInformationalWithAHandle",
                    .function = "LsaOpenPolicy",
                    .nth = 1,
                    .code = 0x40000000,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x40000000.\n")},
                    .turnedOff = true,
                    .withHandle = true},
        FailureCase{
            .name = "RemovalAnswersPending",
            .function = "LsaStorePrivateData",
            .nth = 1,
            .code = 0x103,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0x103.\n")},
            .turnedOff = true},
        FailureCase{
            .name = "RemovalAnswersWarning",
            .function = "LsaStorePrivateData",
            .nth = 1,
            .code = 0x80000005,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0x80000005.\n")},
            .turnedOff = true}),
    NameOfRow());

#if defined(_WIN32)
// Wine's own LSA answers every removal with STATUS_OBJECT_NAME_NOT_FOUND, which is no failure.
TEST_F(ClearTest, UnderWinesOwnLsaTheClearSucceeds) {
   // Resetting first destroys the old platform before the new one is built; assignment alone would
   // construct the new one while the old still exists.
   platform.reset();
   platform = std::make_unique<testsupport::TestPlatform>(host->Library()->Base(), testsupport::Lsa::System);
   platform->SetString("AutoAdminLogon", "1");
   // Also shows that the not-found status is not logged, since the log may hold only the Enter and
   // Exit lines.
   ExpectSucceeded(Run(kCommand));
   EXPECT_EQ(platform->GetValue("AutoAdminLogon"), Sz("0"));
}
#endif

} // namespace
