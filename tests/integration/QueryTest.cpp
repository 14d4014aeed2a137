// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "ghi.guest.autologon.query": whether automatic logon is on, and for which user, read from
// "AutoAdminLogon" and "DefaultUserName".
#include <optional>

#include "../support/PluginMemory.h"
#include "CommandTest.h"

namespace {

using namespace integration;
using casetable::PrintTo;
using testsupport::QueryReply;

constexpr char kCommand[] = "ghi.guest.autologon.query";

const LogLine kEnter = DebugLine("AutologonQuery: Enter.\n");
const LogLine kExit = DebugLine("AutologonQuery: Exit.\n");

// Log lines are compared whole, so this text must match the plug-in's to the character. 0x2 is the
// Win32 code ERROR_FILE_NOT_FOUND, which a read of an absent value gives.
LogLine Missing(const std::string &name) {
   return LogLevelLine("RegistryKey::GetString: Failed to get value \"" + name + "\", last error 0x2.\n");
}

// The type is written in decimal: a REG_DWORD under "AutoAdminLogon" ends the line with "has
// unexpected type 4."
LogLine WrongType(const std::string &name, uint32_t type) {
   return LogLevelLine("RegistryKey::GetString: Registry value \"" + name + "\" has unexpected type " +
                       std::to_string(type) + ".\n");
}

class QueryTest : public CommandTest {
protected:
   // An empty optional leaves the value absent, which differs from storing an empty string: the
   // query reports both alike, but only the absent one logs a line.
   void Store(const char *name, const std::optional<StoredValue> &value) {
      if (value) {
         platform->SetValue(name, value->type, value->bytes);
      }
   }

   // For queries that must succeed; tests of error replies call Run directly. If the reply does
   // not parse, the failure is recorded and a default QueryReply comes back, so the caller never
   // reads an empty optional.
   QueryReply Query() {
      CommandReply reply = Run(kCommand);
      EXPECT_EQ(reply.result, TRUE);
      EXPECT_EQ(reply.form, ReplyForm::OwnedBytes);
      auto parsed = testsupport::ParseQueryReply(reply.bytes);
      EXPECT_TRUE(parsed.has_value()) << ::testing::PrintToString(reply.bytes);
      return parsed.value_or(QueryReply{});
   }
};

TEST_F(QueryTest, TheWorkedExamplesComeOutByteForByte) {
   platform->SetString("AutoAdminLogon", "1");
   platform->SetString("DefaultUserName", "abc");
   // Four big-endian XDR words, then the text: 1, 1, the on flag 1, the length 3, and "abc" with
   // one zero byte to fill the last word. An empty name, as in the second example, is just the
   // length 0 with no bytes after it.
   EXPECT_EQ(Run(kCommand).bytes,
             Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0x61, 0x62, 0x63, 0}));
   platform->SetString("AutoAdminLogon", "0");
   platform->SetString("DefaultUserName", "");
   EXPECT_EQ(Run(kCommand).bytes, testsupport::Words({1, 1, 0, 0}));
}

TEST_F(QueryTest, OpensTheKeyForReadingTwiceOneAfterTheOther) {
   platform->SetString("AutoAdminLogon", "1");
   platform->SetString("DefaultUserName", "abc");
   Run(kCommand);
   std::vector<std::string> functions;
   for (const Call &call : platform->Journal()) {
      functions.push_back(call.function);
      if (call.function == "RegOpenKeyExW") {
         EXPECT_EQ(call.path, testsupport::kWinlogonPath);
         EXPECT_EQ(call.name, "");
         // 0x1 is KEY_QUERY_VALUE alone, so the query asks for no right to write.
         EXPECT_EQ(call.access, 0x1U);
      }
   }
   // A size query and a read for each value; the first key is closed before the second opens.
   EXPECT_THAT(functions,
               ElementsAre("RegOpenKeyExW", "RegQueryValueExW", "RegQueryValueExW", "RegCloseKey",
                           "RegOpenKeyExW", "RegQueryValueExW", "RegQueryValueExW", "RegCloseKey"));
   const std::vector<Call> journal = platform->Journal();
   // The names above prove only that two closes happened; matching handles ties each close to its
   // own open, call 3 to call 0 and call 7 to call 4.
   EXPECT_EQ(journal[3].handle, journal[0].handle);
   EXPECT_EQ(journal[7].handle, journal[4].handle);
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

struct EnabledCase {
   const char *name;
   std::optional<StoredValue> value; // "AutoAdminLogon"
   uint32_t enabled;
   std::vector<LogLine> registryLines = {};
};

class QueryEnabledTest : public QueryTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(QueryEnabledTest, OnOnlyForExactlyOne) {
   const EnabledCase &test = GetParam();
   Store("AutoAdminLogon", test.value);
   platform->SetString("DefaultUserName", "someone");
   // The name is the same in every case, which shows that the state of "AutoAdminLogon" does not
   // affect it.
   EXPECT_EQ(Query(), (QueryReply{1, true, test.enabled, "someone"}));
   std::vector<LogLine> expected{kEnter};
   expected.insert(expected.end(), test.registryLines.begin(), test.registryLines.end());
   expected.push_back(kExit);
   EXPECT_THAT(ReadLog(), ElementsAreArray(expected));
}

// The text must equal "1"; it is not parsed as a number, so "01" and "1 " are off. Bytes are
// UTF-16LE and the text ends at the first NUL, so '1', NUL, 'x', 'x' still reads as "1" and is on.
// Only REG_SZ (type 1) is accepted: the number 1 as REG_DWORD (4) and the text "1" as
// REG_EXPAND_SZ (2) are both off, with a line naming the type.
INSTANTIATE_TEST_SUITE_P(
    AutoAdminLogon, QueryEnabledTest,
    ::testing::Values(EnabledCase{.name = "One", .value = Sz("1"), .enabled = 1},
                      EnabledCase{.name = "Zero", .value = Sz("0"), .enabled = 0},
                      EnabledCase{.name = "Empty", .value = Sz(""), .enabled = 0},
                      EnabledCase{.name = "LeadingZero", .value = Sz("01"), .enabled = 0},
                      EnabledCase{.name = "LeadingBlank", .value = Sz(" 1"), .enabled = 0},
                      EnabledCase{.name = "TrailingBlank", .value = Sz("1 "), .enabled = 0},
                      EnabledCase{.name = "Word", .value = Sz("yes"), .enabled = 0},
                      EnabledCase{.name = "OneThenNulThenMore",
                                  .value = StoredValue{1, {'1', 0, 0, 0, 'x', 0, 'x', 0, 0, 0}},
                                  .enabled = 1},
                      EnabledCase{.name = "Missing",
                                  .value = std::nullopt,
                                  .enabled = 0,
                                  .registryLines = {Missing("AutoAdminLogon")}},
                      EnabledCase{.name = "Dword",
                                  .value = StoredValue{4, {1, 0, 0, 0}},
                                  .enabled = 0,
                                  .registryLines = {WrongType("AutoAdminLogon", 4)}},
                      EnabledCase{.name = "ExpandSz",
                                  .value = StoredValue{2, {'1', 0, 0, 0}},
                                  .enabled = 0,
                                  .registryLines = {WrongType("AutoAdminLogon", 2)}}),
    NameOfRow());

struct UserNameCase {
   const char *name;
   std::optional<StoredValue> value; // "DefaultUserName"
   std::string userName;
   std::vector<LogLine> registryLines = {};
};

class QueryUserNameTest : public QueryTest, public ::testing::WithParamInterface<UserNameCase> {};

TEST_P(QueryUserNameTest, ReportsTheNameWhetherOnOrOff) {
   const UserNameCase &test = GetParam();
   // Off throughout, while the enabled cases cover on: the name must be reported in either state.
   platform->SetString("AutoAdminLogon", "0");
   Store("DefaultUserName", test.value);
   EXPECT_EQ(Query(), (QueryReply{1, true, 0, test.userName}));
   std::vector<LogLine> expected{kEnter};
   expected.insert(expected.end(), test.registryLines.begin(), test.registryLines.end());
   expected.push_back(kExit);
   EXPECT_THAT(ReadLog(), ElementsAreArray(expected));
}

// Mixes characters of one, two, three and four UTF-8 bytes. The last takes a surrogate pair in
// UTF-16, so it checks that the conversion joins both halves into one character.
const std::string kNonAscii = "J\xC3\xBCrgen \xCE\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80";

// Missing, Empty and Dword all report an empty name, and only the log tells them apart. 256 bytes
// is the longest name that encodes, so the bound is inclusive.
INSTANTIATE_TEST_SUITE_P(
    DefaultUserName, QueryUserNameTest,
    ::testing::Values(UserNameCase{.name = "Ascii", .value = Sz("abc"), .userName = "abc"},
                      UserNameCase{.name = "Empty", .value = Sz(""), .userName = ""},
                      UserNameCase{.name = "Missing",
                                   .value = std::nullopt,
                                   .userName = "",
                                   .registryLines = {Missing("DefaultUserName")}},
                      UserNameCase{.name = "NonAscii", .value = Sz(kNonAscii), .userName = kNonAscii},
                      UserNameCase{.name = "Exactly256Bytes",
                                   .value = Sz(std::string(256, 'u')),
                                   .userName = std::string(256, 'u')},
                      UserNameCase{.name = "Dword",
                                   .value = StoredValue{4, {7, 0, 0, 0}},
                                   .userName = "",
                                   .registryLines = {WrongType("DefaultUserName", 4)}}),
    NameOfRow());

TEST_F(QueryTest, ANameOver256BytesFailsEncoding) {
   platform->SetString("AutoAdminLogon", "1");
   // 128 two-byte characters fill the bound exactly; one more byte is over it.
   std::string twoByte;
   // The bound counts UTF-8 bytes, not characters: 128 times 2 is 256 and passes, and the added
   // "x" makes 257. Counted as characters, 129 would be far below it.
   for (int i = 0; i < 128; ++i) {
      twoByte += "\xC3\xA9";
   }
   platform->SetString("DefaultUserName", twoByte);
   EXPECT_EQ(Query().userName, twoByte);

   // The successful query above has logged its own Enter and Exit, which would otherwise come
   // before the lines checked below.
   HostLog_Clear();
   platform->SetString("DefaultUserName", twoByte + "x");
   CommandReply reply = Run(kCommand);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_EQ(reply.Text(), "Failed to encode XDR data.");
   EXPECT_THAT(ReadLog(),
               ElementsAre(kEnter, DebugLine("AutologonQuery: Failed to encode XDR data.\n"), kExit));
}

TEST_F(QueryTest, AKeyThatCannotBeOpenedIsOffWithNoName) {
   platform->Reset(false);
   EXPECT_EQ(Query(), (QueryReply{1, true, 0, ""}));
   const LogLine open = OpenFailed("0x2");
   EXPECT_THAT(ReadLog(), ElementsAre(kEnter, open, open, kExit));
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

struct HostFailure {
   const char *name;
   const char *fault;
   // Checked twice: as the reply text, and in the log after "AutologonQuery: ".
   const char *text;
};

class QueryFailureTest : public QueryTest, public ::testing::WithParamInterface<HostFailure> {};

TEST_P(QueryFailureTest, AnswersTheErrorTextAndReleasesEverything) {
   const HostFailure &failure = GetParam();
   platform->SetString("AutoAdminLogon", "1");
   platform->SetString("DefaultUserName", "abc");
   // Armed after the values are stored, and set to hit the first call of the named function during
   // the query.
   ASSERT_TRUE(HostFault_Arm(failure.fault, 1));
   CommandReply reply = Run(kCommand);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_EQ(reply.form, ReplyForm::ErrorText);
   EXPECT_EQ(reply.Text(), failure.text);
   EXPECT_THAT(ReadLog(),
               ElementsAre(kEnter, DebugLine(std::string("AutologonQuery: ") + failure.text + "\n"), kExit));
   EXPECT_EQ(platform->OpenHandles(), 0U);
}

// The rows follow the order of the steps, so each lets the earlier ones succeed. The last fails a
// byte write inside the encoding; XDR writes no bytes for an empty string, so this case depends on
// the name "abc".
INSTANTIATE_TEST_SUITE_P(
    Host, QueryFailureTest,
    ::testing::Values(HostFailure{"Conversion", "Unicode_AllocWithLength",
                                  "Failed to convert username to UTF8."},
                      HostFailure{"StreamCreation", "DynXdr_Create", "Failed to create DynXdr."},
                      HostFailure{"Encoding", "x_putbytes", "Failed to encode XDR data."}),
    NameOfRow());

TEST_F(QueryTest, MemoryExhaustionInAReadIsAFailedRead) {
   if (!testsupport::PluginMemoryLimit::Possible()) {
      GTEST_SKIP() << "the allocator is not the program's own here";
   }
   platform->SetString("AutoAdminLogon", "1");
   // 9999 characters and the closing NUL make 10000 UTF-16 units, or 20000 bytes, the size the
   // limit is set to.
   platform->SetString("DefaultUserName", std::string(9999, 'u'));
   QueryReply reply;
   {
      // Only the read buffer of the 20000-byte name is that large.
      testsupport::PluginMemoryLimit limit(host->Library()->Base(), 20000);
      reply = Query();
   }
   // The flag is still 1, because its own small read was not touched. A name of 9999 bytes would
   // be over the 256-byte bound and fail the encoding, so a successful reply shows that the failed
   // read was taken as an empty name.
   EXPECT_EQ(reply, (QueryReply{1, true, 1, ""}));
   EXPECT_THAT(
       ReadLog(),
       ElementsAre(kEnter, LogLevelLine("RegistryKey::GetString: Failed to allocate 20000 bytes.\n"), kExit));
}

TEST_F(QueryTest, ArgumentsChangeNothing) {
   platform->SetString("AutoAdminLogon", "1");
   platform->SetString("DefaultUserName", "abc");
   const Bytes plain = Run(kCommand).bytes;
   EXPECT_EQ(Run(kCommand, testsupport::SetRequestArgs("other", "secret")).bytes, plain);
   // A single byte is not even one whole XDR word, so any attempt to decode the request would fail
   // and change the reply.
   EXPECT_EQ(Run(kCommand, {0xFF}).bytes, plain);
}

} // namespace
