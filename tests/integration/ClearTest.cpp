// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "ghi.guest.autologon.clear": "AutoAdminLogon" = "0" and the secret removed; the names and
// the other values stay.
#include "CommandTest.h"

namespace {

using namespace integration;

// Runs the clear command through the loaded plug-in and judges it by the reply, the exact log, the
// open handles and the stored state as a whole. A test seeds the platform from a Settings value,
// runs the command and compares what it reads back with a copy of the seed that holds only the
// expected changes, so a side effect on another value shows too. The failure table makes one Win32
// call go wrong per row and checks how far the clear got.
constexpr char kCommand[] = "ghi.guest.autologon.clear";
const LogLine kEnter = DebugLine("AutologonClear: Enter.\n");
const LogLine kExit = DebugLine("AutologonClear: Exit.\n");

class ClearTest : public CommandTest {
protected:
   // Automatic logon set for alice, with a logon count and a clear-text password that an
   // older tool left in the registry.
   static Settings Enabled() { return EverySetting("1", "CORP", "alice", 1, "the-secret"); }

   void ExpectCleared(const CommandReply &reply) {
      ExpectSucceeded(reply);
      EXPECT_THAT(ReadLog(), ElementsAre(kEnter, kExit));
   }
};

TEST_F(ClearTest, TurnsLogonOffAndRemovesOnlyTheSecret) {
   Enabled().Write(*platform);
   ExpectCleared(Run(kCommand));
   Settings expected = Enabled();
   expected.autoAdminLogon = Sz("0");
   expected.secret.reset();
   EXPECT_EQ(Settings::Read(*platform), expected);

   std::vector<std::string> calls;
   for (const Call &call : platform->Journal()) {
      calls.push_back(call.function + " " + call.path + call.name); // one of the two is empty
   }
   EXPECT_THAT(calls, ElementsAre("RegOpenKeyExW " + std::string(testsupport::kWinlogonPath),
                                  "RegSetValueExW AutoAdminLogon", "LsaOpenPolicy ",
                                  "LsaStorePrivateData DefaultPassword", "LsaClose ", "RegCloseKey "));
   const std::vector<Call> journal = platform->Journal();
   EXPECT_EQ(journal[0].access, 0x2001FU);
   EXPECT_EQ(journal[2].access, 0x20U);
   EXPECT_EQ(journal[3].detail, "key 30/30, value null; delete");
}

TEST_F(ClearTest, SucceedsWhereLogonWasNeverSetTwiceInARow) {
   for (int round = 0; round < 2; ++round) {
      HostLog_Clear();
      ExpectCleared(Run(kCommand));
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

class ClearFailureTest : public ClearTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClearFailureTest, RepliesWithTheStepsTextBetweenEnterAndExit) {
   const FailureCase &test = GetParam();
   Enabled().Write(*platform);
   ASSERT_NO_FATAL_FAILURE(Arm(test));
   ExpectFailed(Run(kCommand), test, kEnter, kExit);
   // The one change before the LSA step is "AutoAdminLogon".
   Settings after = Enabled();
   if (test.stepsDone > 0) {
      after.autoAdminLogon = Sz("0");
   }
   EXPECT_EQ(Settings::Read(*platform), after);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClearFailureTest,
    ::testing::Values(
        FailureCase{.name = "KeyOpen",
                    .win32Fault = "RegOpenKeyExW",
                    .win32Nth = 1,
                    .code = 5,
                    .text = "Failed to open registry key.",
                    .lines = {OpenFailed("0x5")},
                    .stepsDone = 0},
        FailureCase{.name = "AutoAdminLogon",
                    .win32Fault = "RegSetValueExW",
                    .win32Nth = 1,
                    .code = 5,
                    .text = "Failed to set registry value.",
                    .lines = {LogLevelLine(
                        "RegistryKey::SetString: Failed to set value \"AutoAdminLogon\", last error 0x5.\n")},
                    .stepsDone = 0},
        FailureCase{.name = "PolicyOpen",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0xC0000022,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n")},
                    .stepsDone = 1},
        FailureCase{
            .name = "RemovalRefused",
            .win32Fault = "LsaStorePrivateData",
            .win32Nth = 1,
            .code = 0xC0000022,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0xc0000022.\n")},
            .stepsDone = 1},
        // Only status 0 opens, and only 0 or "not found" removes: not a success, informational
        // or warning status, which may come with a handle all the same.
        FailureCase{.name = "PolicyOpenAnswersPendingWithAHandle",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0x103,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x103.\n")},
                    .stepsDone = 1,
                    .withHandle = true},
        FailureCase{.name = "PolicyOpenAnswersInformationalWithAHandle",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0x40000000,
                    .text = "Failed to remote default logon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x40000000.\n")},
                    .stepsDone = 1,
                    .withHandle = true},
        FailureCase{
            .name = "RemovalAnswersPending",
            .win32Fault = "LsaStorePrivateData",
            .win32Nth = 1,
            .code = 0x103,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0x103.\n")},
            .stepsDone = 1},
        FailureCase{
            .name = "RemovalAnswersWarning",
            .win32Fault = "LsaStorePrivateData",
            .win32Nth = 1,
            .code = 0x80000005,
            .text = "Failed to remote default logon password.",
            .lines = {DebugLine("AutologonRemoveDefaultPassword: Failed to delete password data.\n"),
                      DebugLine("AutologonRemoveDefaultPassword: LsaStorePrivateData error 0x80000005.\n")},
            .stepsDone = 1}),
    NameOfRow());

#if defined(_WIN32)
// Wine's own LSA answers every removal with STATUS_OBJECT_NAME_NOT_FOUND, which is no failure.
TEST_F(ClearTest, UnderWinesOwnLsaTheClearSucceeds) {
   platform.reset();
   platform = std::make_unique<testsupport::TestPlatform>(host->Library()->Base(), testsupport::Lsa::System);
   platform->SetString("AutoAdminLogon", "1");
   ExpectCleared(Run(kCommand));
   EXPECT_EQ(platform->GetValue("AutoAdminLogon"), Sz("0"));
}
#endif

} // namespace
