// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// RegistryKey against the Win32 subset: the codes it returns, its Log lines, how it reads values
// of every size and type, and which keys it opens and closes.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationWatch.h"
#include "CaseTable.h"
#include "HostLog.h"
#include "RegistryKey.h"
#include "halvik/control.h"
#include "win32/control.h"

namespace {

// The subset reports a value's true size; these make the program's RegQueryValueExW below
// report another one on size queries.
bool gReportSize = false;
DWORD gReportedSize = 0;

using QueryValueFn = LONG (*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

// RTLD_NEXT looks in the objects loaded after this program and so finds the subset's function;
// calling RegQueryValueExW by name would come back to the definition below and recurse without
// end. The pointer is copied with memcpy because a cast from a data pointer to a function pointer
// is only conditionally supported in C++. The lookup runs once, on first use.
QueryValueFn SubsetQueryValue() {
   static const QueryValueFn subset = [] {
      void *symbol = dlsym(RTLD_NEXT, "RegQueryValueExW");
      QueryValueFn function = nullptr;
      static_assert(sizeof(function) == sizeof(symbol), "function and data pointers have one size");
      std::memcpy(&function, &symbol, sizeof(function));
      return function;
   }();
   return subset;
}

} // namespace

// RegistryKey is linked into this program statically, so its calls bind to this definition.
extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                 LPBYTE lpData, LPDWORD lpcbData) {
   if (gReportSize && lpData != nullptr) {
      // The stored value is far smaller than reported; the subset would copy it into a buffer
      // sized by the report, so the read is refused instead.
      return ERROR_INVALID_PARAMETER;
   }
   // The subset answers first, so the type and the code are real; on success the size alone is
   // replaced, and a failed query keeps its own result.
   const LONG code = SubsetQueryValue()(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
   if (gReportSize && code == ERROR_SUCCESS && lpcbData != nullptr) {
      *lpcbData = gReportedSize;
   }
   return code;
}

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using testsupport::AllocationFaults;
using testsupport::AllocationWatch;
using testsupport::LogLevelLine;
using testsupport::LogLine;
using testsupport::ReadLog;
using win32::RegValue;
using Bytes = std::vector<uint8_t>;

// One key in two notations: the subset's control calls take the hive in a narrow path, while
// RegistryKey gets the hive as a handle and the rest as a wide string. Each pair has to name the
// same key.
constexpr char kPath[] = "HKLM\\SOFTWARE\\AutologonUnit";
constexpr char kOtherPath[] = "HKLM\\SOFTWARE\\AutologonUnitOther";
const WCHAR *const kSubKey = WIDE("SOFTWARE\\AutologonUnit");
const WCHAR *const kOtherSubKey = WIDE("SOFTWARE\\AutologonUnitOther");

WString Wide(const std::string &ascii) {
   return WString(ascii.begin(), ascii.end());
}

// Equality lets whole call lists be compared, and operator<< lets gtest print them when they
// differ.
struct Call {
   std::string function;
   uint64_t handle;
   bool operator==(const Call &other) const { return function == other.function && handle == other.handle; }
};

std::ostream &operator<<(std::ostream &out, const Call &call) {
   return out << call.function << " handle=" << call.handle;
}

std::vector<Call> Calls() {
   std::vector<Call> calls;
   for (const win32::JournalEntry &entry : win32::Journal()) {
      calls.push_back({entry.function, entry.handle});
   }
   return calls;
}

// Counts from the last time the journal was cleared, so a test that wants the calls of one step
// clears it just before.
size_t CountOf(const std::string &function) {
   const std::vector<Call> calls = Calls();
   return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                            [&](const Call &call) { return call.function == function; }));
}

// Looks for one size among others, since the watched code may also allocate for strings and log
// lines.
bool Requested(const std::vector<size_t> &sizes, size_t size) {
   return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

class RegistryKeyTest : public ::testing::Test {
protected:
   void SetUp() override {
      gReportSize = false;
      win32::Reset();
      win32::CreateKey(kPath);
      HostFault_Reset();
      HostLog_Clear();
   }
   void TearDown() override {
      gReportSize = false;
      win32::Reset();
      HostLog_Clear();
   }
};

// Needs allocations that can be made to fail.
class RegistryKeyAllocationTest : public RegistryKeyTest {
protected:
   void SetUp() override {
      // The base comes first so that the state is fresh even when the test is skipped; a skip in
      // SetUp keeps the test body from running.
      RegistryKeyTest::SetUp();
      if (!AllocationWatch::Reaches()) {
         GTEST_SKIP() << "operator new is not the program's own here, so no allocation can be made to fail";
      }
   }
};

template <typename Row>
class RegistryKeyCases : public RegistryKeyTest, public ::testing::WithParamInterface<Row> {};

// --- Reading ---

// A row names what differs from a value "Value" stored as REG_SZ.
struct ReadCase {
   const char *name;
   const char *valueName = "Value";
   bool stored = true;
   uint32_t type = REG_SZ;
   Bytes bytes = {};
   size_t growBy = 0; // bytes the value gains between the size query and the read
   // A Win32 error code; in this table 2 is ERROR_FILE_NOT_FOUND, 13 ERROR_INVALID_DATA and 234
   // ERROR_MORE_DATA.
   DWORD code;
   WString text = {}; // what a successful read gives
   std::vector<LogLine> lines = {};
   size_t queries; // RegQueryValueExW calls: none is retried
};

using GetStringCases = RegistryKeyCases<ReadCase>;

TEST_P(GetStringCases, ReadsTheTextOrKeepsTheOldOne) {
   const ReadCase &row = GetParam();
   if (row.stored) {
      win32::SetValue(kPath, row.valueName, row.type, row.bytes);
   }
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_QUERY_VALUE), 0U);
   if (row.growBy != 0) {
      Bytes grown = row.bytes;
      grown.resize(grown.size() + row.growBy, 'x');
      const std::string valueName = row.valueName;
      win32::BeforeCall("RegQueryValueExW", 2,
                        [grown, valueName] { win32::SetValue(kPath, valueName, REG_SZ, grown); });
   }
   win32::ClearJournal();

   WString text = WIDE("before");
   EXPECT_EQ(key.GetString(Wide(row.valueName).c_str(), text), row.code);
   EXPECT_EQ(text, row.code == ERROR_SUCCESS ? row.text : WString(WIDE("before")));
   EXPECT_EQ(ReadLog(), row.lines);
   EXPECT_EQ(CountOf("RegQueryValueExW"), row.queries);
}

// The codes are logged in hex: 0x2 is 2, and 0xea below is 234.
const LogLine kMissing =
    LogLevelLine("RegistryKey::GetString: Failed to get value \"Value\", last error 0x2.\n");
const LogLine kGrown =
    LogLevelLine("RegistryKey::GetString: Failed to get value \"Value\", last error 0xea.\n");
// UTF-16 little-endian, two bytes a unit: "ab" and its NUL take six bytes.
const Bytes kAbTerminated = {'a', 0, 'b', 0, 0, 0};

// Text ends at the first NUL or at the last whole unit: the five bytes of OddSize give "ab" and
// drop the c. A wrong type, REG_EXPAND_SZ included, is refused after the size query, hence one
// query there. The Grown rows start at six bytes, for which GetString allocates two spare ones,
// eight in all. Growth by one or two bytes would still fit, yet must give 234, so the read has to
// offer the six bytes reported and not the buffer's real size.
INSTANTIATE_TEST_SUITE_P(
    RegistryKey, GetStringCases,
    ::testing::Values(
        ReadCase{.name = "Terminated", .bytes = kAbTerminated, .code = 0, .text = WIDE("ab"), .queries = 2},
        ReadCase{
            .name = "Unterminated", .bytes = {'a', 0, 'b', 0}, .code = 0, .text = WIDE("ab"), .queries = 2},
        ReadCase{.name = "NoBytes", .bytes = {}, .code = 0, .text = WIDE(""), .queries = 2},
        ReadCase{.name = "EmbeddedNul",
                 .bytes = {'a', 0, 0, 0, 'c', 0, 0, 0},
                 .code = 0,
                 .text = WIDE("a"),
                 .queries = 2},
        ReadCase{
            .name = "OddSize", .bytes = {'a', 0, 'b', 0, 'c'}, .code = 0, .text = WIDE("ab"), .queries = 2},
        ReadCase{.name = "DefaultValue",
                 .valueName = "",
                 .bytes = {'d', 0, 0, 0},
                 .code = 0,
                 .text = WIDE("d"),
                 .queries = 2},
        ReadCase{.name = "Dword",
                 .type = REG_DWORD,
                 .bytes = {1, 0, 0, 0},
                 .code = 13,
                 .lines = {LogLevelLine(
                     "RegistryKey::GetString: Registry value \"Value\" has unexpected type 4.\n")},
                 .queries = 1},
        ReadCase{.name = "ExpandSz",
                 .type = REG_EXPAND_SZ,
                 .bytes = kAbTerminated,
                 .code = 13,
                 .lines = {LogLevelLine(
                     "RegistryKey::GetString: Registry value \"Value\" has unexpected type 2.\n")},
                 .queries = 1},
        ReadCase{.name = "Missing", .stored = false, .code = 2, .lines = {kMissing}, .queries = 1},
        ReadCase{.name = "MissingDefault",
                 .valueName = "",
                 .stored = false,
                 .code = 2,
                 .lines = {LogLevelLine(
                     "RegistryKey::GetString: Failed to get value \"(default)\", last error 0x2.\n")},
                 .queries = 1},
        ReadCase{.name = "GrownBy1Byte",
                 .bytes = kAbTerminated,
                 .growBy = 1,
                 .code = 234,
                 .lines = {kGrown},
                 .queries = 2},
        ReadCase{.name = "GrownBy2Bytes",
                 .bytes = kAbTerminated,
                 .growBy = 2,
                 .code = 234,
                 .lines = {kGrown},
                 .queries = 2},
        ReadCase{.name = "GrownBy1000Bytes",
                 .bytes = kAbTerminated,
                 .growBy = 1000,
                 .code = 234,
                 .lines = {kGrown},
                 .queries = 2}),
    NameOfRow());

TEST_F(RegistryKeyAllocationTest, AFailedAllocationGives8AndNamesTheValueSize) {
   win32::SetValue(kPath, "Value", REG_SZ, Bytes(0x10000, 'a'));
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_QUERY_VALUE), 0U);
   win32::ClearJournal();

   WString text = WIDE("before");
   DWORD code = 0;
   std::vector<size_t> requested;
   {
      AllocationWatch watch(AllocationFaults::AtLeast(0x10002));
      code = key.GetString(WIDE("Value"), text);
      requested = watch.Requested();
   }
   EXPECT_EQ(code, 8U);
   EXPECT_TRUE(Requested(requested, 0x10002)) << "the value's size and 2 spare bytes";
   EXPECT_EQ(text, WIDE("before"));
   EXPECT_EQ(ReadLog(),
             std::vector<LogLine>{LogLevelLine("RegistryKey::GetString: Failed to allocate 65536 bytes.\n")});
   EXPECT_EQ(CountOf("RegQueryValueExW"), 1U);
}

TEST_F(RegistryKeyAllocationTest, ASizeNear4GiBIsAllocatedIn64Bits) {
   win32::SetValue(kPath, "Value", REG_SZ, kAbTerminated);
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_QUERY_VALUE), 0U);

   WString text = WIDE("before");
   DWORD code = 0;
   std::vector<size_t> requested;
   gReportedSize = 0xFFFFFFFE;
   gReportSize = true;
   {
      AllocationWatch watch(AllocationFaults::AtLeast(0x80000000));
      code = key.GetString(WIDE("Value"), text);
      requested = watch.Requested();
   }
   gReportSize = false;
   EXPECT_TRUE(Requested(requested, size_t{0x100000000})) << "not a size wrapped to 32 bits";
   EXPECT_EQ(code, 8U);
   EXPECT_EQ(text, WIDE("before"));
   EXPECT_EQ(ReadLog(), std::vector<LogLine>{
                            LogLevelLine("RegistryKey::GetString: Failed to allocate 4294967294 bytes.\n")});
}

// --- Writing and deleting ---

struct WriteCase {
   const char *name;
   const char *valueName;
   WString text;
   Bytes bytes; // what the value holds afterwards, as REG_SZ
};

using SetStringCases = RegistryKeyCases<WriteCase>;

TEST_P(SetStringCases, WritesTheTextAndOneNulUnit) {
   const WriteCase &row = GetParam();
   win32::SetValue(kPath, row.valueName, REG_DWORD, {1, 2, 3, 4});
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_QUERY_VALUE | KEY_SET_VALUE), 0U);

   EXPECT_EQ(key.SetString(Wide(row.valueName).c_str(), row.text.c_str()), 0U);
   EXPECT_EQ(win32::GetValue(kPath, row.valueName), (RegValue{REG_SZ, row.bytes}));
   WString read;
   EXPECT_EQ(key.GetString(Wide(row.valueName).c_str(), read), 0U);
   EXPECT_EQ(read, row.text);
   EXPECT_EQ(ReadLog(), std::vector<LogLine>());
}

// The bytes are UTF-16 little-endian. U+20AC is stored as ac 20; U+1F600 lies beyond 16 bits and
// becomes the pair D83D DE00, stored as 3d d8 00 de. Even the empty text writes two bytes, its NUL
// unit.
INSTANTIATE_TEST_SUITE_P(
    RegistryKey, SetStringCases,
    ::testing::Values(WriteCase{"Empty", "Value", WIDE(""), {0, 0}},
                      WriteCase{"Ascii", "Value", WIDE("ab"), {'a', 0, 'b', 0, 0, 0}},
                      WriteCase{"BeyondAscii", "Value", WIDE("\u00e9\u20ac"), {0xe9, 0, 0xac, 0x20, 0, 0}},
                      WriteCase{"SurrogatePair", "Value", WIDE("\U0001F600"), {0x3d, 0xd8, 0x00, 0xde, 0, 0}},
                      WriteCase{"DefaultValue", "", WIDE("d"), {'d', 0, 0, 0}}),
    NameOfRow());

TEST_F(RegistryKeyTest, DeleteValueRemovesTheValue) {
   win32::SetValue(kPath, "Value", REG_SZ, kAbTerminated);
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_SET_VALUE), 0U);
   EXPECT_EQ(key.DeleteValue(WIDE("Value")), 0U);
   EXPECT_FALSE(win32::GetValue(kPath, "Value").has_value());
   EXPECT_EQ(ReadLog(), std::vector<LogLine>());
}

// Picks the call under test, so that failed writes and failed deletes share one table.
enum class Change { Set, Delete };

struct ChangeFailureCase {
   const char *name;
   Change change;
   // Two rows fail through this alone: KEY_QUERY_VALUE lacks the right to change values, which
   // gives 5.
   REGSAM access;
   const char *valueName;
   LONG injected = 0; // the code RegSetValueExW is made to return; 0: none
   DWORD code;
   LogLine line;
};

using ChangeFailureCases = RegistryKeyCases<ChangeFailureCase>;

TEST_P(ChangeFailureCases, ReturnsTheCodeLogsItAndLeavesTheValue) {
   const ChangeFailureCase &row = GetParam();
   const RegValue stored{REG_SZ, kAbTerminated};
   win32::SetValue(kPath, "Value", stored.type, stored.bytes);
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, row.access), 0U);
   if (row.injected != 0) {
      win32::FailCall("RegSetValueExW", 1, row.injected);
   }
   const WString name = Wide(row.valueName);
   const DWORD code =
       row.change == Change::Set ? key.SetString(name.c_str(), WIDE("new")) : key.DeleteValue(name.c_str());
   EXPECT_EQ(code, row.code);
   EXPECT_EQ(ReadLog(), std::vector<LogLine>{row.line});
   EXPECT_EQ(win32::GetValue(kPath, "Value"), stored);
}

// Where the value name is empty the log says (default). Codes are logged in hex, so the injected
// 87 shows up as 0x57.
INSTANTIATE_TEST_SUITE_P(
    RegistryKey, ChangeFailureCases,
    ::testing::Values(
        ChangeFailureCase{
            .name = "SetOnAQueryOnlyKey",
            .change = Change::Set,
            .access = KEY_QUERY_VALUE,
            .valueName = "Value",
            .code = 5,
            .line = LogLevelLine("RegistryKey::SetString: Failed to set value \"Value\", last error 0x5.\n")},
        ChangeFailureCase{
            .name = "SetDefaultRefused",
            .change = Change::Set,
            .access = KEY_ALL_ACCESS,
            .valueName = "",
            .injected = 87,
            .code = 87,
            .line = LogLevelLine(
                "RegistryKey::SetString: Failed to set value \"(default)\", last error 0x57.\n")},
        ChangeFailureCase{
            .name = "DeleteMissing",
            .change = Change::Delete,
            .access = KEY_ALL_ACCESS,
            .valueName = "Missing",
            .code = 2,
            .line = LogLevelLine(
                "RegistryKey::DeleteValue: Failed to delete value \"Missing\", last error 0x2.\n")},
        ChangeFailureCase{
            .name = "DeleteMissingDefault",
            .change = Change::Delete,
            .access = KEY_ALL_ACCESS,
            .valueName = "",
            .code = 2,
            .line = LogLevelLine(
                "RegistryKey::DeleteValue: Failed to delete value \"(default)\", last error 0x2.\n")},
        ChangeFailureCase{
            .name = "DeleteOnAQueryOnlyKey",
            .change = Change::Delete,
            .access = KEY_QUERY_VALUE,
            .valueName = "Value",
            .code = 5,
            .line = LogLevelLine(
                "RegistryKey::DeleteValue: Failed to delete value \"Value\", last error 0x5.\n")}),
    NameOfRow());

// --- Opening and closing ---

struct OpenFailureCase {
   const char *name;
   WString path;
   LONG injected = 0; // the code RegOpenKeyExW is made to return; 0: none
   DWORD code;
   LogLine line;
};

using OpenFailureCases = RegistryKeyCases<OpenFailureCase>;

TEST_P(OpenFailureCases, ReturnsTheCodeLogsItAndHoldsNoKey) {
   const OpenFailureCase &row = GetParam();
   if (row.injected != 0) {
      win32::FailCall("RegOpenKeyExW", 1, row.injected);
   }
   {
      RegistryKey key;
      EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, row.path.c_str(), KEY_READ), row.code);
      EXPECT_EQ(ReadLog(), std::vector<LogLine>{row.line});
   }
   EXPECT_EQ(win32::OpenHandles(), 0U);
   EXPECT_EQ(CountOf("RegCloseKey"), 0U);
}

// 161 is ERROR_BAD_PATHNAME, logged as 0xa1. An empty path is logged as it is, unlike an empty
// value name, which becomes (default).
INSTANTIATE_TEST_SUITE_P(
    RegistryKey, OpenFailureCases,
    ::testing::Values(
        OpenFailureCase{
            .name = "MissingKey",
            .path = WIDE("SOFTWARE\\Missing"),
            .code = 2,
            .line = LogLevelLine(
                "RegistryKey::Open: Failed to open key \"SOFTWARE\\Missing\", last error 0x2.\n")},
        OpenFailureCase{
            .name = "BadPath",
            .path = WIDE("\\SOFTWARE"),
            .code = 161,
            .line = LogLevelLine("RegistryKey::Open: Failed to open key \"\\SOFTWARE\", last error 0xa1.\n")},
        OpenFailureCase{
            .name = "EmptyPathRefused",
            .path = WIDE(""),
            .injected = 2,
            .code = 2,
            .line = LogLevelLine("RegistryKey::Open: Failed to open key \"\", last error 0x2.\n")},
        OpenFailureCase{
            .name = "AccessDenied",
            .path = kSubKey,
            .injected = 5,
            .code = 5,
            .line = LogLevelLine(
                "RegistryKey::Open: Failed to open key \"SOFTWARE\\AutologonUnit\", last error 0x5.\n")}),
    NameOfRow());

TEST_F(RegistryKeyTest, ReopeningClosesTheHeldKeyFirst) {
   win32::CreateKey(kOtherPath);
   {
      RegistryKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_READ), 0U);
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kOtherSubKey, KEY_READ), 0U);
      EXPECT_EQ(win32::OpenHandles(), 1U);
   }
   const std::vector<Call> calls = Calls();
   ASSERT_EQ(calls.size(), 4U);
   const uint64_t first = calls[0].handle;
   const uint64_t second = calls[2].handle;
   EXPECT_NE(first, second);
   EXPECT_EQ(calls, (std::vector<Call>{{"RegOpenKeyExW", first},
                                       {"RegCloseKey", first},
                                       {"RegOpenKeyExW", second},
                                       {"RegCloseKey", second}}));
   EXPECT_EQ(win32::OpenHandles(), 0U);
}

TEST_F(RegistryKeyTest, AFailedReopenLeavesNothingToClose) {
   {
      RegistryKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kSubKey, KEY_READ), 0U);
      EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Missing"), KEY_READ), 2U);
      EXPECT_EQ(win32::OpenHandles(), 0U);
   }
   const std::vector<Call> calls = Calls();
   ASSERT_EQ(calls.size(), 3U);
   EXPECT_EQ(calls[0].function, "RegOpenKeyExW");
   EXPECT_EQ(calls[1], (Call{"RegCloseKey", calls[0].handle}));
   EXPECT_EQ(calls[2].function, "RegOpenKeyExW");
   EXPECT_EQ(CountOf("RegCloseKey"), 1U);
   EXPECT_EQ(win32::OpenHandles(), 0U);
}

} // namespace
