// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The registry calls against Windows' contracts: values kept byte for byte, size queries and
// short buffers, access checks, parameter and handle errors, path handling, case rules.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "TestSupport.h"

namespace win32test {
namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using win32::GetValue;
using win32::RegValue;

// Fills the buffers before a call, so that a byte which no longer has this value was written. None
// of the stored test values contains it.
constexpr uint8_t kCanary = 0xCC;
// Negative, so it cannot be mistaken for a size. Zero would not do, since a real pointer with no
// room is a case of its own.
constexpr int kSizeQuery = -1; // query with a null data pointer

// One value to store and one way of reading it. The rows name their fields, so a row that leaves
// out buffer gets the default.
struct QueryCase {
   const char *name;
   uint32_t type;
   std::vector<uint8_t> stored;
   int buffer = 32; // bytes offered, room for any value here; or kSizeQuery
   LONG expected;
};

// Gives the query test a fresh fixture and one QueryCase per run.
class RegistryQuery : public SubsetTest, public ::testing::WithParamInterface<QueryCase> {};

// Stores through RegSetValueExW, reads back through RegQueryValueExW: what was stored comes back
// exactly, nothing is written past it, and a short buffer is left alone.
TEST_P(RegistryQuery, ReturnsTheStoredBytes) {
   const QueryCase &c = GetParam();
   HKEY key = OpenWinlogon();
   // An empty vector may hand over a null pointer here; with a size of 0 that still stores an
   // empty value.
   ASSERT_EQ(RegSetValueExW(key, u"Value", 0, c.type, c.stored.data(), static_cast<DWORD>(c.stored.size())),
             ERROR_SUCCESS);
   // Reads past the API under test, so that two faults in setting and querying cannot cancel each
   // other out.
   EXPECT_EQ(GetValue(kWinlogon, "Value"), (RegValue{c.type, c.stored}));

   // Twice the largest size offered, so that a write past the offered size lands on canary bytes
   // inside the vector, where the loop below finds it.
   std::vector<uint8_t> buffer(64, kCanary);
   DWORD type = 0xDEAD;
   // On input this is the room offered; the call replaces it with the size of the value.
   DWORD size = c.buffer == kSizeQuery ? 0 : static_cast<DWORD>(c.buffer);
   // The name is in lower case although it was stored as "Value", so the lookup has to ignore
   // case.
   LONG result = RegQueryValueExW(key, u"value", nullptr, &type,
                                  c.buffer == kSizeQuery ? nullptr : buffer.data(), &size);
   EXPECT_EQ(result, c.expected);
   // The type is reported even when the buffer is too short.
   EXPECT_EQ(type, c.type);
   // The full size comes back in all cases. With 11 bytes offered for "admin", the call fails and
   // sets 12, which is 6 units of 2 bytes.
   EXPECT_EQ(size, c.stored.size());
   // How many bytes the call was entitled to write. A size query succeeds but has no buffer, so
   // for it the count is 0, as it is after a failure.
   size_t copied = result == ERROR_SUCCESS && c.buffer != kSizeQuery ? c.stored.size() : 0;
   EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(copied)),
             std::vector<uint8_t>(c.stored.begin(), c.stored.begin() + static_cast<ptrdiff_t>(copied)));
   // From the end of the copied data to the end of the vector nothing may have changed.
   for (size_t i = copied; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kCanary) << "byte " << i << " written";
   }
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ExactFit offers the 4 bytes that "1" and its NUL take, while BufferTooSmall is one byte short of
// 12. SzWithoutNul must come back as 10 bytes with no NUL added. ZeroBufferForData passes a real
// pointer with no room, which is an error, unlike the null pointer of SizeQuery.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryQuery,
    ::testing::Values(
        QueryCase{
            .name = "SzWithNul", .type = REG_SZ, .stored = Utf16Bytes(u"admin"), .expected = ERROR_SUCCESS},
        QueryCase{.name = "SzWithoutNul",
                  .type = REG_SZ,
                  .stored = Utf16Bytes(u"admin", false),
                  .expected = ERROR_SUCCESS},
        QueryCase{
            .name = "SzOddSize", .type = REG_SZ, .stored = {'a', 0, 'b', 0, 'c'}, .expected = ERROR_SUCCESS},
        QueryCase{.name = "SzEmbeddedNul",
                  .type = REG_SZ,
                  .stored = Utf16Bytes(std::u16string(u"a\0b", 3)),
                  .expected = ERROR_SUCCESS},
        QueryCase{.name = "SzEmpty", .type = REG_SZ, .stored = {}, .expected = ERROR_SUCCESS},
        QueryCase{.name = "Dword", .type = REG_DWORD, .stored = DwordBytes(10), .expected = ERROR_SUCCESS},
        QueryCase{.name = "OddType", .type = 0x12345678, .stored = {1, 2, 3}, .expected = ERROR_SUCCESS},
        QueryCase{.name = "ExactFit",
                  .type = REG_SZ,
                  .stored = Utf16Bytes(u"1"),
                  .buffer = 4,
                  .expected = ERROR_SUCCESS},
        QueryCase{.name = "SizeQuery",
                  .type = REG_SZ,
                  .stored = Utf16Bytes(u"admin"),
                  .buffer = kSizeQuery,
                  .expected = ERROR_SUCCESS},
        QueryCase{.name = "BufferTooSmall",
                  .type = REG_SZ,
                  .stored = Utf16Bytes(u"admin"),
                  .buffer = 11,
                  .expected = ERROR_MORE_DATA},
        QueryCase{.name = "ZeroBufferForData",
                  .type = REG_BINARY,
                  .stored = {7},
                  .buffer = 0,
                  .expected = ERROR_MORE_DATA}),
    NameOfRow());

using RegistryCalls = SubsetTest;

// A failed lookup must not touch type, size or buffer, so all three start with values that a write
// would change.
TEST_F(RegistryCalls, MissingValueLeavesTheOutputsAlone) {
   HKEY key = OpenWinlogon();
   DWORD type = 0xDEAD;
   DWORD size = 16;
   std::vector<uint8_t> buffer(16, kCanary);
   EXPECT_EQ(RegQueryValueExW(key, u"Nothing", nullptr, &type, buffer.data(), &size), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(type, 0xDEADu);
   EXPECT_EQ(size, 16u);
   EXPECT_EQ(buffer, std::vector<uint8_t>(16, kCanary));
   // The default value is missing until set; null and "" both name it.
   EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
   // "d" and its NUL take 4 bytes. The temporary vector lives until the whole statement is done,
   // so the pointer stays valid for the call.
   ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, Utf16Bytes(u"d").data(), 4), ERROR_SUCCESS);
   // Set through a null name and found through an empty one.
   EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
   EXPECT_EQ(size, 4u);
   EXPECT_EQ(GetValue(kWinlogon, ""), (RegValue{REG_SZ, Utf16Bytes(u"d")}));
   RegCloseKey(key);
}

// The usual size-query-then-read loop must see ERROR_MORE_DATA when the value grows in between.
TEST_F(RegistryCalls, ValueThatGrewBetweenSizeQueryAndReadIsMoreData) {
   win32::SetValue(kWinlogon, "DefaultUserName", REG_SZ, Utf16Bytes(u"ann"));
   HKEY key = OpenWinlogon(KEY_READ);
   DWORD size = 0;
   ASSERT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
   ASSERT_EQ(size, 8u);
   win32::BeforeCall("RegQueryValueExW", 1, [] {
      win32::SetValue(kWinlogon, "DefaultUserName", REG_SZ, Utf16Bytes(u"administrator"));
   });
   std::vector<uint8_t> buffer(size, kCanary);
   DWORD type = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, buffer.data(), &size),
             ERROR_MORE_DATA);
   EXPECT_EQ(size, 28u);
   EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
   EXPECT_EQ(buffer, std::vector<uint8_t>(8, kCanary));
   buffer.resize(size);
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
   EXPECT_EQ(buffer, Utf16Bytes(u"administrator"));
   RegCloseKey(key);
}

// Breaks one rule per call and keeps the other arguments valid, so that the error has a single
// cause.
TEST_F(RegistryCalls, ParameterErrors) {
   HKEY key = OpenWinlogon();
   uint8_t byte = 1;
   DWORD reserved = 0;
   DWORD size = 1;
   // A good value comes first, to show later that the refused calls did not change it.
   EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, &byte, 1), ERROR_SUCCESS);
   // The reserved argument must be null, even if it points to a zero.
   EXPECT_EQ(RegQueryValueExW(key, u"V", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
   // A buffer without a size is refused, as the call could not know how much room there is.
   EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
   EXPECT_EQ(RegSetValueExW(key, u"V", 1, REG_BINARY, &byte, 1), ERROR_INVALID_PARAMETER);
   // Null data goes only with a size of 0.
   EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, nullptr, 1), ERROR_INVALID_PARAMETER);
   EXPECT_EQ(GetValue(kWinlogon, "V"), (RegValue{REG_BINARY, {1}}));
   // No data and no size is a stored, empty value.
   EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
   // The stored value has been replaced in both type and data, and still exists.
   EXPECT_EQ(GetValue(kWinlogon, "V"), (RegValue{REG_NONE, {}}));
   // Null type, data and size only ask whether the value exists.
   EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
   RegCloseKey(key);
}

// Tells the access test which registry function to call.
enum class Call { kQuery, kSet, kDelete };

struct AccessCase {
   const char *name;
   // The access mask with which the key is opened.
   REGSAM sam;
   Call call;
   LONG expected;
};

// Gives the access test a fresh fixture and one AccessCase per run.
class RegistryAccess : public SubsetTest, public ::testing::WithParamInterface<AccessCase> {};

// The handle's access mask decides; a refused call changes nothing.
TEST_P(RegistryAccess, HandleAccessDecides) {
   const AccessCase &c = GetParam();
   win32::SetValue(kWinlogon, "AutoAdminLogon", REG_SZ, Utf16Bytes(u"0"));
   HKEY key = OpenWinlogon(c.sam);
   std::vector<uint8_t> one = Utf16Bytes(u"1");
   DWORD size = 0;
   LONG result = ERROR_SUCCESS;
   switch (c.call) {
   case Call::kQuery:
      result = RegQueryValueExW(key, u"AutoAdminLogon", nullptr, nullptr, nullptr, &size);
      break;
   case Call::kSet:
      result = RegSetValueExW(key, u"AutoAdminLogon", 0, REG_SZ, one.data(), static_cast<DWORD>(one.size()));
      break;
   case Call::kDelete:
      result = RegDeleteValueW(key, u"AutoAdminLogon");
      break;
   }
   EXPECT_EQ(result, c.expected);
   if (result != ERROR_SUCCESS || c.call == Call::kQuery) {
      EXPECT_EQ(GetValue(kWinlogon, "AutoAdminLogon"), (RegValue{REG_SZ, Utf16Bytes(u"0")}));
   }
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Deleting a value takes the same right as setting one, and the right to set does not include the
// right to query. KEY_READ contains the query right and KEY_WRITE the set right.
INSTANTIATE_TEST_SUITE_P(
    Masks, RegistryAccess,
    ::testing::Values(AccessCase{"QueryOnlyCannotSet", KEY_QUERY_VALUE, Call::kSet, ERROR_ACCESS_DENIED},
                      AccessCase{"QueryOnlyCannotDelete", KEY_QUERY_VALUE, Call::kDelete,
                                 ERROR_ACCESS_DENIED},
                      AccessCase{"SetOnlyCannotQuery", KEY_SET_VALUE, Call::kQuery, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadCannotSet", KEY_READ, Call::kSet, ERROR_ACCESS_DENIED},
                      AccessCase{"ReadQueries", KEY_READ, Call::kQuery, ERROR_SUCCESS},
                      AccessCase{"WriteSets", KEY_WRITE, Call::kSet, ERROR_SUCCESS},
                      AccessCase{"WriteDeletes", KEY_WRITE, Call::kDelete, ERROR_SUCCESS}),
    NameOfRow());

// One subkey path, opened below HKEY_LOCAL_MACHINE.
struct OpenCase {
   const char *name;
   const char16_t *subKey;
   LONG expected;
   const char *journalPath; // the key opened, in stored case, or the path tried
};

// Gives the path test a fresh fixture and one OpenCase per run.
class RegistryOpen : public SubsetTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RegistryOpen, SubKeyPaths) {
   const OpenCase &c = GetParam();
   win32::CreateKey(kWinlogon);
   HKEY key = BogusKey();
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.subKey, 0, KEY_READ, &key), c.expected);
   EXPECT_EQ(win32::Journal().back().path, c.journalPath);
   if (c.expected == ERROR_SUCCESS) {
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(win32::Journal().back().handle, HandleValue(key));
      EXPECT_EQ(win32::OpenHandles(), 1u);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   } else {
      EXPECT_EQ(key, nullptr);
      EXPECT_EQ(win32::OpenHandles(), 0u);
   }
}

// PrefixIsNotAKey shows that names are compared whole. For a path that fails, the journal joins
// the root and the text as given with a backslash, so a subkey that starts with one gives two in a
// row.
INSTANTIATE_TEST_SUITE_P(
    Paths, RegistryOpen,
    ::testing::Values(OpenCase{"Existing", kWinlogonSubKey, ERROR_SUCCESS, kWinlogon},
                      // The journal names the key in its stored case, whatever case was asked for.
                      OpenCase{"OtherCase", u"software\\MICROSOFT\\windows nt\\currentversion\\WINLOGON",
                               ERROR_SUCCESS, kWinlogon},
                      OpenCase{"Missing", u"SOFTWARE\\Nothing", ERROR_FILE_NOT_FOUND,
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing"},
                      OpenCase{"MissingLeaf", u"SOFTWARE\\Microsoft\\X\\Y", ERROR_FILE_NOT_FOUND,
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\X\\Y"},
                      OpenCase{"PrefixIsNotAKey", u"SOFTWARE\\Micro", ERROR_FILE_NOT_FOUND,
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Micro"},
                      OpenCase{"LeadingBackslash", u"\\SOFTWARE", ERROR_BAD_PATHNAME,
                               "HKEY_LOCAL_MACHINE\\\\SOFTWARE"},
                      OpenCase{"DoubledBackslash", u"SOFTWARE\\\\Microsoft", ERROR_BAD_PATHNAME,
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Microsoft"},
                      OpenCase{"OnlyBackslash", u"\\", ERROR_BAD_PATHNAME, "HKEY_LOCAL_MACHINE\\\\"}),
    NameOfRow());

TEST_F(RegistryCalls, OpenParameterErrorsNullTheResult) {
   win32::CreateKey(kWinlogon);
   HKEY key = BogusKey();
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 1, KEY_READ, &key), ERROR_INVALID_PARAMETER);
   EXPECT_EQ(key, nullptr);
   EXPECT_EQ(win32::OpenHandles(), 0u);
}

TEST_F(RegistryCalls, OpenRelativeToAHandleAndReopen) {
   win32::SetValue(kWinlogon, "Shell", REG_SZ, Utf16Bytes(u"explorer.exe"));
   HKEY software = nullptr;
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
   HKEY winlogon = nullptr;
   ASSERT_EQ(
       RegOpenKeyExW(software, u"Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ, &winlogon),
       ERROR_SUCCESS);
   // A null or empty subkey on an open handle is a second handle to the same key.
   HKEY again = nullptr;
   ASSERT_EQ(RegOpenKeyExW(winlogon, nullptr, 0, KEY_QUERY_VALUE, &again), ERROR_SUCCESS);
   HKEY third = nullptr;
   ASSERT_EQ(RegOpenKeyExW(winlogon, u"", 0, KEY_QUERY_VALUE, &third), ERROR_SUCCESS);
   EXPECT_EQ((std::set<HKEY>{software, winlogon, again, third}).size(), 4u);
   EXPECT_EQ(win32::OpenHandles(), 4u);
   EXPECT_EQ(RegCloseKey(winlogon), ERROR_SUCCESS);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(again, u"Shell", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
   EXPECT_EQ(size, 26u);
   EXPECT_EQ(win32::Journal().back().path, kWinlogon);
   EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(third), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
   EXPECT_EQ(win32::OpenHandles(), 0u);
}

// The plug-in's one root has Windows' value: the handle sign-extended from 32 bits.
TEST_F(RegistryCalls, LocalMachineIsTheSignExtendedPredefinedHandle) {
   // As a signed 32-bit number 0x80000002 is negative, so widening it to 64 bits fills the upper
   // half with ones.
   EXPECT_EQ(HandleValue(HKEY_LOCAL_MACHINE), 0xFFFFFFFF80000002u);
}

TEST_F(RegistryCalls, InvalidHandles) {
   // A handle that was valid once is the first of the bad ones.
   HKEY closed = OpenWinlogon();
   ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
   uint8_t byte = 1;
   DWORD size = 1;
   HKEY key = nullptr;
   // HKEY_CURRENT_USER's value too: HKEY_LOCAL_MACHINE is the only root there is.
   for (HKEY bad :
        {closed, BogusKey(), static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(uintptr_t{0x80000002}),
         reinterpret_cast<HKEY>(uintptr_t{0xFFFFFFFF80000001})}) {
      // Names the handle in a failure. The list includes 0x80000002 without the sign extension,
      // which must not pass for the root.
      SCOPED_TRACE(HandleValue(bad));
      // The remaining arguments are well formed, so the handle alone is at fault in these five
      // calls.
      EXPECT_EQ(RegOpenKeyExW(bad, u"X", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
      EXPECT_EQ(RegQueryValueExW(bad, u"V", nullptr, nullptr, &byte, &size), ERROR_INVALID_HANDLE);
      EXPECT_EQ(RegSetValueExW(bad, u"V", 0, REG_BINARY, &byte, 1), ERROR_INVALID_HANDLE);
      EXPECT_EQ(RegDeleteValueW(bad, u"V"), ERROR_INVALID_HANDLE);
      EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
   }
}

TEST_F(RegistryCalls, NamesFoldCaseAndKeepTheirCase) {
   HKEY key = OpenWinlogon();
   std::vector<uint8_t> one = Utf16Bytes(u"1");
   ASSERT_EQ(RegSetValueExW(key, u"AutoAdminLogon", 0, REG_SZ, one.data(), 4), ERROR_SUCCESS);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"AUTOADMINLOGON", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
   std::vector<uint8_t> zero = Utf16Bytes(u"0");
   ASSERT_EQ(RegSetValueExW(key, u"autoadminlogon", 0, REG_SZ, zero.data(), 4), ERROR_SUCCESS);
   EXPECT_EQ(GetValue(kWinlogon, "AutoAdminLogon"), (RegValue{REG_SZ, zero}));
   std::string saved = win32::SaveRegistry();
   EXPECT_NE(saved.find(Utf16Text(u"\"AutoAdminLogon\"=\"0\"")), std::string::npos);
   EXPECT_EQ(saved.find(Utf16Text(u"autoadminlogon")), std::string::npos);
   // Only ASCII letters fold.
   std::vector<uint8_t> x = {1};
   ASSERT_EQ(RegSetValueExW(key, u"\u00e9", 0, REG_BINARY, x.data(), 1), ERROR_SUCCESS);
   EXPECT_EQ(RegQueryValueExW(key, u"\u00c9", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(RegDeleteValueW(key, u"AUTOadminLOGON"), ERROR_SUCCESS);
   EXPECT_EQ(RegDeleteValueW(key, u"AutoAdminLogon"), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(GetValue(kWinlogon, "AutoAdminLogon"), std::nullopt);
   RegCloseKey(key);
}

TEST_F(RegistryCalls, HandlesAreNeverReused) {
   std::set<HKEY> seen;
   for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 50; ++i) {
         HKEY key = OpenWinlogon();
         EXPECT_TRUE(seen.insert(key).second);
         ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
      }
      HKEY stale = OpenWinlogon();
      seen.insert(stale);
      win32::Reset();
      EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
   }
}

TEST_F(RegistryCalls, DirectAccessPaths) {
   win32::SetValue("HKLM\\Software\\Test", "N", REG_DWORD, DwordBytes(7));
   EXPECT_EQ(GetValue("HKEY_LOCAL_MACHINE\\software\\TEST", "n"), (RegValue{REG_DWORD, DwordBytes(7)}));
   EXPECT_EQ(GetValue("hklm\\SOFTWARE\\test", "N"), (RegValue{REG_DWORD, DwordBytes(7)}));
   EXPECT_EQ(GetValue("HKLM\\Software\\Missing", "N"), std::nullopt);
   for (const char *bad :
        {"", "HKEY_NOWHERE\\X", "HKCU\\X", "HKLM\\\\X", "HKLM\\X\\", "\\HKLM", "SOFTWARE\\X"}) {
      SCOPED_TRACE(bad);
      EXPECT_THROW(win32::CreateKey(bad), std::invalid_argument);
      EXPECT_THROW(GetValue(bad, "N"), std::invalid_argument);
   }
   EXPECT_THROW(win32::SetValue("HKLM\\X", "\xff", REG_SZ, {}), std::invalid_argument);
   // None of this is journaled.
   EXPECT_TRUE(win32::Journal().empty());
   EXPECT_FALSE(KeyOpens("HKLM\\X"));
}

} // namespace
} // namespace win32test
