// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "ghi.guest.autologon.set": the account into the Winlogon values, the password into the LSA
// secret and never into the registry, nothing rolled back on a failure.
#include <algorithm>
#include <cstddef>

#include "../support/PluginMemory.h"
#include "CommandTest.h"

namespace {

using namespace integration;
using casetable::PrintTo;
using ::testing::IsEmpty;

// Drives the set command from encoded request to stored result, against a platform that journals
// registry and LSA calls and can make a chosen one fail. The tests seed the platform if they need
// an earlier state, arm faults, send a request, then compare the reply, the complete log, the
// settings read back and the handles still open. The order of work under test is: decode, convert
// the user name, open the key, write three values, delete two, convert the password, store the
// secret. A failure ends the sequence and leaves the earlier changes in place, which the failure
// table measures step by step.
constexpr char kCommand[] = "ghi.guest.autologon.set";
// Long and found nowhere else, so that any leak of it is unmistakable.
const std::string kPassword = "pw-7f3a91c4-MARKER-e2d8b6057";

// Logs are compared whole, so each expected log in these tests begins with this line, even when
// the request cannot be decoded.
const LogLine kEnter = DebugLine("AutologonSet: Enter.\n");

// The code is the hexadecimal text as logged. With "0x2" the value was simply absent, and the
// command goes on and succeeds; the failure table shows that "0x5" from the same delete ends it.
LogLine DeleteFailed(const std::string &name, const char *code) {
   return LogLevelLine("RegistryKey::DeleteValue: Failed to delete value \"" + name + "\", last error " +
                       code + ".\n");
}

class SetTest : public CommandTest {
protected:
   // The default password is the marker that ExpectNoPasswordAnywhere searches for. A test that
   // passes another password cannot use that check, as it would pass without having looked for the
   // right text.
   CommandReply Set(const std::string &userName, const std::string &password = kPassword) {
      return Run(kCommand, SetRequestArgs(userName, password));
   }

   // The LSA calls of the journal, by name, in order.
   std::vector<std::string> LsaCalls() const {
      std::vector<std::string> lsa;
      for (const Call &call : platform->Journal()) {
         // Searching backwards from position 0 can match only at the very start, so this is a
         // prefix test: "LsaClose" is kept and "RegCloseKey" is not.
         if (call.function.rfind("Lsa", 0) == 0) {
            lsa.push_back(call.function);
         }
      }
      return lsa;
   }

   // The password in any form must not reach a reply, a log line or the journal.
   void ExpectNoPasswordAnywhere(const CommandReply &reply) {
      // Two forms are searched for: the UTF-8 text as it came in the request, and the UTF-16 bytes
      // as they are stored. The second would go unnoticed in a plain text search, because a zero
      // byte follows each ASCII character.
      const Bytes utf16 = SecretBytes(kPassword);
      auto holds = [&](const std::string &text) {
         return text.find(kPassword) != std::string::npos ||
                std::search(text.begin(), text.end(), utf16.begin(), utf16.end()) != text.end();
      };
      EXPECT_FALSE(holds(reply.Text()));
      for (const auto &line : ReadLog()) {
         EXPECT_FALSE(holds(line.text)) << "a log line carries the password";
      }
      // The journal is meant to describe the store by its lengths, so its path, name and detail
      // texts can be searched just as the log is.
      for (const Call &call : platform->Journal()) {
         EXPECT_FALSE(holds(call.path) || holds(call.name) || holds(call.detail))
             << "the journal carries the password";
      }
   }
};

// The first backslash splits domain from user; only without one does the first "@" split user from
// domain. So "al@ice\bob" gives domain "al@ice" and user "bob", while "a@b@c" gives user "a" and
// domain "b@c". With neither separator the whole text is the user and the domain is empty.
struct SplitCase {
   const char *name;
   std::string userName;
   std::string domainPart;
   std::string userPart;
};

class SetSplitTest : public SetTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SetSplitTest, WritesTheDomainAndUserParts) {
   const SplitCase &test = GetParam();
   CommandReply reply = Set(test.userName);
   ExpectSucceeded(reply);
   // The fields left unset here, autoLogonCount and defaultPassword, stay empty optionals, so the
   // comparison also asserts that neither value exists in the registry afterwards.
   Settings expected;
   expected.autoAdminLogon = Sz("1");
   expected.defaultDomainName = Sz(test.domainPart);
   expected.defaultUserName = Sz(test.userPart);
   expected.secret = SecretBytes(kPassword);
   EXPECT_EQ(Settings::Read(*platform), expected);
   // Only the Enter line of the handler's own; the absent values are RegistryKey's to log.
   EXPECT_THAT(ReadLog(), ElementsAre(kEnter, DeleteFailed("AutoLogonCount", "0x2"),
                                      DeleteFailed("DefaultPassword", "0x2")));
   ExpectNoPasswordAnywhere(reply);
}

// An empty part is still written, as an empty string, and is not left out; even an empty user name
// is accepted. The NonAscii row has characters of two and four UTF-8 bytes, the latter needing a
// surrogate pair in UTF-16, to show that splitting does not damage them.
INSTANTIATE_TEST_SUITE_P(UserNames, SetSplitTest,
                         ::testing::Values(SplitCase{"Backslash", "CORP\\alice", "CORP", "alice"},
                                           SplitCase{"At", "alice@corp.example", "corp.example", "alice"},
                                           SplitCase{"BackslashBeforeAt", "CORP\\al@ice", "CORP", "al@ice"},
                                           SplitCase{"AtBeforeBackslash", "al@ice\\bob", "al@ice", "bob"},
                                           SplitCase{"LaterSeparatorsStay", "A\\B\\C", "A", "B\\C"},
                                           SplitCase{"LaterAtsStay", "a@b@c", "b@c", "a"},
                                           SplitCase{"LeadingBackslash", "\\alice", "", "alice"},
                                           SplitCase{"TrailingBackslash", "CORP\\", "CORP", ""},
                                           SplitCase{"LeadingAt", "@corp", "corp", ""},
                                           SplitCase{"TrailingAt", "alice@", "", "alice"},
                                           SplitCase{"NoSeparator", "alice", "", "alice"},
                                           SplitCase{"Empty", "", "", ""},
                                           SplitCase{"NonAscii", "D\xC3\x96M\\j\xC3\xBCrgen\xF0\x9F\x98\x80",
                                                     "D\xC3\x96M", "j\xC3\xBCrgen\xF0\x9F\x98\x80"}),
                         NameOfRow());

TEST_F(SetTest, WritesInOrderAndStoresTheSecretThroughTheLocalPolicy) {
   // Both values are put in place first so that the deletes find something to remove. They then
   // log nothing, and the log is the Enter line alone, unlike in the split tests.
   platform->SetValue("AutoLogonCount", testsupport::kRegDword, {3, 0, 0, 0});
   platform->SetString("DefaultPassword", "clear-text");
   ExpectSucceeded(Set("CORP\\alice"));
   EXPECT_FALSE(platform->GetValue("AutoLogonCount").has_value());
   EXPECT_FALSE(platform->GetValue("DefaultPassword").has_value());
   EXPECT_THAT(ReadLog(), ElementsAre(kEnter));

   std::vector<std::string> calls;
   for (const Call &call : platform->Journal()) {
      calls.push_back(call.function + " " + call.path + call.name); // one of the two is empty
   }
   const std::string key = testsupport::kWinlogonPath;
   // Calls with neither path nor name end in a bare space. The order matters: the clear-text
   // DefaultPassword value goes before the secret is stored, the policy is closed right after its
   // use, and the registry key stays open until the end.
   EXPECT_THAT(calls, ElementsAre("RegOpenKeyExW " + key, "RegSetValueExW AutoAdminLogon",
                                  "RegSetValueExW DefaultDomainName", "RegSetValueExW DefaultUserName",
                                  "RegDeleteValueW AutoLogonCount", "RegDeleteValueW DefaultPassword",
                                  "LsaOpenPolicy ", "LsaStorePrivateData DefaultPassword", "LsaClose ",
                                  "RegCloseKey "));
   const std::vector<Call> journal = platform->Journal();
   // The indexes follow the list above: 0 opens the key, 6 opens the policy, 7 stores, 8 and 9
   // close. The access masks are compared exactly, so a right added or dropped fails here.
   EXPECT_EQ(journal[0].access, 0x2001FU);
   EXPECT_EQ(journal[6].access, 0x20U);
   // The name record holds 15 characters without a NUL; the value 2 bytes a character.
   const std::string units = std::to_string(kPassword.size() * 2);
   // Both numbers of a pair are equal, so the record claims no room for a terminator. The 28
   // characters of kPassword give "value 56/56" and a store of 56 bytes.
   EXPECT_EQ(journal[7].detail, "key 30/30, value " + units + "/" + units + "; store " + units + " bytes");
   // Comparing the handles shows that each close gets what its own open handed out: the policy to
   // LsaClose, the key to RegCloseKey.
   EXPECT_EQ(journal[8].handle, journal[6].handle);
   EXPECT_EQ(journal[9].handle, journal[0].handle);
}

// The record field is the journal's description of the value passed to the store: its two byte
// lengths, and a note when there is no buffer.
struct PasswordCase {
   const char *name;
   std::string password;
   std::string record;
};

class SetPasswordTest : public SetTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(SetPasswordTest, StoresTheCodeUnitsWithoutATerminator) {
   const PasswordCase &test = GetParam();
   // Without a NUL, find gives npos and substr keeps the whole text. For "ab", NUL, "cd" it gives
   // 2, so "ab" is expected: two UTF-16 units, four bytes.
   ExpectSucceeded(Set("alice", test.password));
   // The decoded text ends at its first NUL.
   EXPECT_EQ(platform->GetSecret(), SecretBytes(test.password.substr(0, test.password.find('\0'))));
   const std::vector<Call> journal = platform->Journal();
   auto stored = std::find_if(journal.begin(), journal.end(),
                              [](const Call &call) { return call.function == "LsaStorePrivateData"; });
   ASSERT_NE(stored, journal.end());
   // The detail is cut at its first semicolon, which leaves the lengths of the name and value
   // records and drops the part about the store itself.
   EXPECT_EQ(stored->detail.substr(0, stored->detail.find(';')), "key 30/30, value " + test.record);
}

// The empty password must leave a secret that exists and is empty, which differs from having none.
// The row of 256 characters sits exactly on the limit; 257 is refused in the table of undecodable
// requests. The row with the embedded NUL gives its length of 5 explicitly, since a string built
// from the literal alone would end at "ab".
INSTANTIATE_TEST_SUITE_P(Passwords, SetPasswordTest,
                         ::testing::Values(PasswordCase{"EmptyIsStoredNotDeleted", "", "0/0 no buffer"},
                                           PasswordCase{"OneCharacter", "x", "2/2"},
                                           PasswordCase{"Bound256Units", std::string(256, 'p'), "512/512"},
                                           PasswordCase{"SurrogatePair", "\xF0\x9F\x94\x91", "4/4"},
                                           PasswordCase{"EmbeddedNulEndsIt", std::string("ab\0cd", 5),
                                                        "4/4"}),
                         NameOfRow());

struct UndecodableCase {
   const char *name;
   Bytes args;
   bool nullArgBytes = false; // a null argBytes pointer, not an empty block
};

class SetUndecodableTest : public SetTest, public ::testing::WithParamInterface<UndecodableCase> {};

TEST_P(SetUndecodableTest, AnswersTheDecodeFailureAndChangesNothing) {
   const UndecodableCase &test = GetParam();
   // Taken before the command so that the test does not assume what an untouched system holds.
   // Reading the settings must not add to the journal, which is expected to be empty further down.
   const Settings before = Settings::Read(*platform);
   CommandOptions options;
   options.nullArgBytes = test.nullArgBytes;
   CommandReply reply = Run(kCommand, test.args, options);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_EQ(reply.Text(), "Failed to decode XDR data.");
   EXPECT_THAT(ReadLog(), ElementsAre(kEnter, DebugLine("AutologonSet: Failed to decode XDR data.\n")));
   EXPECT_THAT(platform->Journal(), IsEmpty());
   EXPECT_EQ(Settings::Read(*platform), before);
}

// Erased rather than resized: gcc 12 cannot see that the shorter size never grows the vector
// and warns of a huge fill under -O2 with ThreadSanitizer.
Bytes Truncated(Bytes args, size_t drop) {
   // The count must not exceed the size of the vector, or the range would start before its
   // beginning.
   args.erase(args.end() - static_cast<std::ptrdiff_t>(drop), args.end());
   return args;
}

// After the leading byte come the version, a word saying whether a body follows, and the two
// strings, each led by its length. So {0, 1, 0, 0} is a complete request with two empty strings
// and only its version wrong, and {1, 0} has the right version but no body. The 28 bytes of
// kPassword need no XDR padding, so dropping five bytes cuts into its text. The last two rows are
// one byte over the limit of 256.
INSTANTIATE_TEST_SUITE_P(
    Requests, SetUndecodableTest,
    ::testing::Values(UndecodableCase{.name = "NoArgumentBytes", .args = {}},
                      UndecodableCase{.name = "NoArgumentBytesAtAll", .args = {}, .nullArgBytes = true},
                      UndecodableCase{.name = "OnlyTheLeadingByte", .args = {0}},
                      UndecodableCase{.name = "BodyAbsent",
                                      .args = testsupport::Concat({{0}, testsupport::Words({1, 0})})},
                      UndecodableCase{.name = "VersionZero",
                                      .args = testsupport::Concat({{0}, testsupport::Words({0, 1, 0, 0})})},
                      UndecodableCase{.name = "VersionTwo",
                                      .args = testsupport::Concat({{0}, testsupport::Words({2, 1, 0, 0})})},
                      UndecodableCase{.name = "EndsInsideThePassword",
                                      .args = Truncated(SetRequestArgs("alice", kPassword), 5)},
                      UndecodableCase{.name = "UserNameOf257Bytes",
                                      .args = SetRequestArgs(std::string(257, 'u'), kPassword)},
                      UndecodableCase{.name = "PasswordOf257Bytes",
                                      .args = SetRequestArgs("alice", std::string(257, 'p'))}),
    NameOfRow());

TEST_F(SetTest, TheFramingIgnoresTheLeadingByteTrailingBytesAndHostBitsOfTheLength) {
   // The third argument replaces the leading byte. The five bytes added next lie beyond the end of
   // the request, and the decoder must stop before them without calling the request malformed.
   Bytes args = SetRequestArgs("alice", kPassword, 0xFF);
   args.insert(args.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
   CommandOptions options;
   // Fills the upper half of the length with ones. Were it taken into account, the block would
   // seem vastly longer than it is.
   options.argLengthHigh = 0xFFFFFFFF;
   ExpectSucceeded(Run(kCommand, args, options));
   EXPECT_EQ(platform->GetValue("DefaultUserName"), Sz("alice"));
   EXPECT_EQ(platform->GetSecret(), SecretBytes(kPassword));
}

TEST_F(SetTest, BoundsCountBytesOfUtf8) {
   std::string twoByte;
   // 128 times a two-byte character makes 256 bytes, the longest text the request accepts, for the
   // user name and the password alike.
   for (int i = 0; i < 128; ++i) {
      twoByte += "\xC3\xA9";
   }
   ExpectSucceeded(Set(twoByte, twoByte));
   EXPECT_EQ(platform->GetValue("DefaultUserName"), Sz(twoByte));
   EXPECT_EQ(platform->GetSecret(), SecretBytes(twoByte));
}

TEST_F(SetTest, MalformedUtf8IsAConversionFailure) {
   // C0 AF is an overlong form and ED A0 80 an encoded surrogate, both illegal in UTF-8. XDR
   // carries strings as plain bytes, so these requests decode and fail only at the conversion. The
   // reply text tells which of the two strings was at fault.
   CommandReply reply = Set("bad\xC0\xAF");
   EXPECT_EQ(reply.Text(), "Failed to convert username to UTF16.");
   reply = Set("alice", "bad\xED\xA0\x80");
   EXPECT_EQ(reply.Text(), "Failed to convert password to UTF16.");
   // The second request got as far as the registry changes before its password failed to convert;
   // the secret must still be absent.
   EXPECT_FALSE(platform->GetSecret().has_value());
}

class SetFailureTest : public SetTest, public ::testing::WithParamInterface<FailureCase> {
protected:
   // A system where automatic logon was set for someone else, a clear-text password left in
   // the registry and a logon count pending.
   static Settings Earlier() { return EverySetting("0", "OLDDOM", "olduser", 2, "old-secret"); }

   static Settings After(size_t stepsDone) {
      // Applies the first stepsDone changes to the earlier state, in the order in which the
      // command makes them. With 3, the logon flag, domain and user are new, while the count of 2
      // and the clear-text password are still there.
      Settings settings = Earlier();
      std::optional<StoredValue> *changed[] = {&settings.autoAdminLogon, &settings.defaultDomainName,
                                               &settings.defaultUserName, &settings.autoLogonCount,
                                               &settings.defaultPassword};
      // An empty optional stands for a deleted value, which lets the two deletes go through the
      // same loop as the three writes.
      const std::optional<StoredValue> written[] = {Sz("1"), Sz("CORP"), Sz("alice"), std::nullopt,
                                                    std::nullopt};
      // The arrays hold five entries, the registry changes; the second bound keeps a count of 6
      // inside them. The sixth change, the secret, is applied separately because it has another
      // type.
      for (size_t step = 0; step < stepsDone && step < 5; ++step) {
         *changed[step] = written[step];
      }
      if (stepsDone == 6) {
         settings.secret = SecretBytes(kPassword);
      }
      return settings;
   }
};

TEST_P(SetFailureTest, RepliesWithTheStepsTextAndKeepsWhatWasWritten) {
   const FailureCase &test = GetParam();
   Earlier().Write(*platform);
   ASSERT_NO_FATAL_FAILURE(Arm(test));
   CommandReply reply = Set("CORP\\alice");
   ExpectFailed(reply, test, kEnter);
   EXPECT_EQ(Settings::Read(*platform), After(test.stepsDone));
   ExpectNoPasswordAnywhere(reply);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SetFailureTest,
    ::testing::Values(
        FailureCase{.name = "UserNameConversion",
                    .hostFault = "Unicode_GetAllocBytes",
                    .hostNth = 1,
                    .text = "Failed to convert username to UTF16.",
                    .lines = {DebugLine("AutologonSet: Failed to convert username to UTF16.\n")},
                    .stepsDone = 0},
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
        FailureCase{
            .name = "DefaultDomainName",
            .win32Fault = "RegSetValueExW",
            .win32Nth = 2,
            .code = 5,
            .text = "Failed to set registry value.",
            .lines = {LogLevelLine(
                "RegistryKey::SetString: Failed to set value \"DefaultDomainName\", last error 0x5.\n")},
            .stepsDone = 1},
        FailureCase{
            .name = "DefaultUserName",
            .win32Fault = "RegSetValueExW",
            .win32Nth = 3,
            .code = 5,
            .text = "Failed to set registry value.",
            .lines = {LogLevelLine(
                "RegistryKey::SetString: Failed to set value \"DefaultUserName\", last error 0x5.\n")},
            .stepsDone = 2},
        FailureCase{
            .name = "AutoLogonCount",
            .win32Fault = "RegDeleteValueW",
            .win32Nth = 1,
            .code = 5,
            .text = "Failed to delete registry value.",
            .lines = {LogLevelLine(
                "RegistryKey::DeleteValue: Failed to delete value \"AutoLogonCount\", last error 0x5.\n")},
            .stepsDone = 3},
        FailureCase{
            .name = "DefaultPasswordValue",
            .win32Fault = "RegDeleteValueW",
            .win32Nth = 2,
            .code = 5,
            .text = "Failed to delete registry value.",
            .lines = {LogLevelLine(
                "RegistryKey::DeleteValue: Failed to delete value \"DefaultPassword\", last error 0x5.\n")},
            .stepsDone = 4},
        FailureCase{.name = "PasswordConversion",
                    .hostFault = "Unicode_GetAllocBytes",
                    .hostNth = 2,
                    .text = "Failed to convert password to UTF16.",
                    .lines = {DebugLine("AutologonSet: Failed to convert password to UTF16.\n")},
                    .stepsDone = 5},
        FailureCase{.name = "PolicyOpen",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0xC0000022,
                    .text = "Failed to set autologon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n"),
                              DebugLine("AutologonSet: Failed to set autologon password.\n")},
                    .stepsDone = 5},
        FailureCase{
            .name = "StoreRefused",
            .win32Fault = "LsaStorePrivateData",
            .win32Nth = 1,
            .code = 0xC0000022,
            .text = "Failed to set autologon password.",
            .lines = {DebugLine("AutologonUpdateDefaultPassword: Failed to store password data.\n"),
                      DebugLine("AutologonUpdateDefaultPassword: LsaStorePrivateData error 0xc0000022.\n"),
                      DebugLine("AutologonSet: Failed to set autologon password.\n")},
            .stepsDone = 5},
        // Only status 0 opens: not a success or informational status, which may come with a
        // handle all the same.
        FailureCase{.name = "PolicyOpenAnswersPendingWithAHandle",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0x103,
                    .text = "Failed to set autologon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x103.\n"),
                              DebugLine("AutologonSet: Failed to set autologon password.\n")},
                    .stepsDone = 5,
                    .withHandle = true},
        FailureCase{.name = "PolicyOpenAnswersInformationalWithAHandle",
                    .win32Fault = "LsaOpenPolicy",
                    .win32Nth = 1,
                    .code = 0x40000000,
                    .text = "Failed to set autologon password.",
                    .lines = {DebugLine("AutologonOpenLsaPolicy: Failed to open policy handle.\n"),
                              DebugLine("AutologonOpenLsaPolicy: LsaOpenPolicy error 0x40000000.\n"),
                              DebugLine("AutologonSet: Failed to set autologon password.\n")},
                    .stepsDone = 5,
                    .withHandle = true},
        // Only status 0 is a stored secret, not any other success-class status.
        FailureCase{.name = "StoreAnswersPending",
                    .win32Fault = "LsaStorePrivateData",
                    .win32Nth = 1,
                    .code = 0x103,
                    .text = "Failed to set autologon password.",
                    .lines = {DebugLine("AutologonUpdateDefaultPassword: Failed to store password data.\n"),
                              DebugLine("AutologonUpdateDefaultPassword: LsaStorePrivateData error 0x103.\n"),
                              DebugLine("AutologonSet: Failed to set autologon password.\n")},
                    .stepsDone = 5}),
    NameOfRow());

TEST_F(SetTest, MemoryExhaustionWhileTheSecretIsCopiedFailsTheLsaStep) {
   if (!testsupport::PluginMemoryLimit::Possible()) {
      GTEST_SKIP() << "the allocator is not the program's own here";
   }
   // 200 characters become 400 bytes of UTF-16, which just reaches the limit set below.
   const std::string password(200, 'p');
   CommandReply reply;
   {
      // Only the plug-in's copies of a 200-character password are 400 bytes or more.
      testsupport::PluginMemoryLimit limit(host->Library()->Base(), 400);
      // The limit ends with this scope, before the outcome is examined, which is why the reply is
      // declared outside it.
      reply = Set("alice", password);
   }
   EXPECT_EQ(reply.result, FALSE);
   // This is the text of the LSA step and not of the conversion, so the conversion itself got
   // through. The log has no line with an LSA status either, because memory ran out before a call
   // could return one.
   EXPECT_EQ(reply.Text(), "Failed to set autologon password.");
   EXPECT_THAT(ReadLog(), ElementsAre(kEnter, DeleteFailed("AutoLogonCount", "0x2"),
                                      DeleteFailed("DefaultPassword", "0x2"),
                                      DebugLine("AutologonSet: Failed to set autologon password.\n")));
   EXPECT_EQ(platform->GetValue("AutoAdminLogon"), Sz("1"));
   EXPECT_FALSE(platform->GetSecret().has_value());
   // Running out of memory in the middle of the step must still release what was opened, the
   // registry key included.
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

TEST_F(SetTest, NoLsaCallFollowsAPolicyThatCannotBeOpened) {
   platform->FailCall("LsaOpenPolicy", 1, 0xC0000022);
   Set("alice");
   // Neither a store nor a close may follow, as the failed open gave no handle to use.
   EXPECT_THAT(LsaCalls(), ElementsAre("LsaOpenPolicy"));
}

TEST_F(SetTest, ARefusedStoreStillClosesThePolicy) {
   platform->FailCall("LsaStorePrivateData", 1, 0xC0000022);
   Set("alice");
   // The close comes even after a refused store, and the store is not tried a second time.
   EXPECT_THAT(LsaCalls(), ElementsAre("LsaOpenPolicy", "LsaStorePrivateData", "LsaClose"));
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

#if defined(_WIN32)
// Wine's own LSA is a stub that refuses every store with STATUS_OBJECT_NAME_NOT_FOUND.
TEST_F(SetTest, UnderWinesOwnLsaTheStoreIsRefused) {
   // The old platform has to go first. Assigning directly would construct the new one while the
   // old one still existed, and both would serve the same library at once.
   platform.reset();
   platform = std::make_unique<testsupport::TestPlatform>(host->Library()->Base(), testsupport::Lsa::System);
   CommandReply reply = Set("CORP\\alice");
   EXPECT_EQ(reply.Text(), "Failed to set autologon password.");
   EXPECT_THAT(
       ReadLog(),
       ElementsAre(kEnter, DeleteFailed("AutoLogonCount", "0x2"), DeleteFailed("DefaultPassword", "0x2"),
                   DebugLine("AutologonUpdateDefaultPassword: Failed to store password data.\n"),
                   DebugLine("AutologonUpdateDefaultPassword: LsaStorePrivateData error 0xc0000034.\n"),
                   DebugLine("AutologonSet: Failed to set autologon password.\n")));
   // The refusal comes at the last step, so the registry changes made before it stay, just as with
   // an injected failure.
   EXPECT_EQ(platform->GetValue("AutoAdminLogon"), Sz("1"));
   EXPECT_EQ(platform->GetValue("DefaultUserName"), Sz("alice"));
}
#endif

} // namespace
