// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "ghi.guest.autologon.requirements": a fixed message whose one flag is TRUE.
#include "CommandTest.h"

namespace {

using namespace integration;
using casetable::PrintTo;

// Sends one command through the fixture's Run and compares the whole outcome: result, reply form,
// payload, log lines and the platform's journal. The success test repeats the command with
// differing argument blocks and expects the same bytes back. The parameterised test first arms a
// fault in the host library, then checks the error reply and the order of the host calls. Both
// rely on Enter and Exit being logged around the work, whether it succeeds or fails.
constexpr char kCommand[] = "ghi.guest.autologon.requirements";

class RequirementsTest : public CommandTest {};

TEST_F(RequirementsTest, AnswersTheTwelveByteMessageWhateverTheArguments) {
   const Bytes expected = testsupport::Words({1, 1, 1});
   const Bytes arbitrary = {0xFF, 0x00, 0x13, 0x37, 0x42};
   for (const Bytes &args : {Bytes{}, arbitrary, testsupport::SetRequestArgs("abc", "pw")}) {
      // ElementsAre demands exactly two lines, so each pass has to start from an empty log.
      HostLog_Clear();
      CommandReply reply = Run(kCommand, args);
      EXPECT_EQ(reply.result, TRUE);
      EXPECT_EQ(reply.form, ReplyForm::OwnedBytes);
      EXPECT_EQ(reply.bytes, expected);
      EXPECT_THAT(ReadLog(), ElementsAre(DebugLine("AutologonGetRequirements: Enter.\n"),
                                         DebugLine("AutologonGetRequirements: Exit.\n")));
   }
   CommandOptions nullArgs;
   // A null pointer together with a nonsense upper half of the length would break a command that
   // looked at its arguments; this one must answer as before.
   nullArgs.nullArgBytes = true;
   nullArgs.argLengthHigh = 0xDEADBEEF;
   EXPECT_EQ(Run(kCommand, {}, nullArgs).bytes, expected);
   EXPECT_TRUE(platform->Journal().empty());
}

struct StreamFailure {
   const char *name;
   // The name handed to HostFault_Arm, whose first call then fails.
   const char *fault;
   const char *text;
   std::vector<std::string> hostCalls;
};

class RequirementsFailureTest : public RequirementsTest,
                                public ::testing::WithParamInterface<StreamFailure> {};

TEST_P(RequirementsFailureTest, AnswersTheErrorTextBetweenEnterAndExit) {
   const StreamFailure &failure = GetParam();
   // Asserted, because without an armed fault the command would succeed and the checks below would
   // mislead.
   ASSERT_TRUE(HostFault_Arm(failure.fault, 1));
   CommandReply reply = Run(kCommand);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_EQ(reply.form, ReplyForm::ErrorText);
   EXPECT_EQ(reply.Text(), failure.text);
   EXPECT_THAT(ReadLog(),
               ElementsAre(DebugLine("AutologonGetRequirements: Enter.\n"),
                           DebugLine(std::string("AutologonGetRequirements: ") + failure.text + "\n"),
                           DebugLine("AutologonGetRequirements: Exit.\n")));
   // The reply is set before the stream goes and before the Exit line.
   EXPECT_EQ(HostCalls(), failure.hostCalls);
}

// A failed create leaves no stream, so only the Encode row lists DynXdr_Destroy. There the fault
// sits in x_putlong, the stream operation beneath xdr_enum; the single xdr_enum in the list shows
// that encoding stops at the first word that fails.
INSTANTIATE_TEST_SUITE_P(Stream, RequirementsFailureTest,
                         ::testing::Values(StreamFailure{.name = "Create",
                                                         .fault = "DynXdr_Create",
                                                         .text = "Failed to create DynXdr.",
                                                         .hostCalls = {"Debug", "DynXdr_Create", "Debug",
                                                                       "RpcChannel_SetRetVals", "Debug"}},
                                           StreamFailure{.name = "Encode",
                                                         .fault = "x_putlong",
                                                         .text = "Failed to encode XDR data.",
                                                         .hostCalls = {"Debug", "DynXdr_Create", "xdr_enum",
                                                                       "Debug", "RpcChannel_SetRetVals",
                                                                       "DynXdr_Destroy", "Debug"}}),
                         NameOfRow());

} // namespace
