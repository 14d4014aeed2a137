// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// LsaOpenPolicy, LsaStorePrivateData and LsaClose against Windows' contracts: secrets stored
// byte for byte, deletion, access, parameter and handle errors.
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "TestSupport.h"

namespace win32test {
namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using win32::GetSecret;

// Drives the three LSA policy calls with good and bad input and reads the outcome back through
// GetSecret, which bypasses the LSA handles. Most cases go through the Lsa fixture, where Open
// gets a policy handle and Store wraps plain strings as counted ones. Cases that need unusual
// lengths or null pointers build the structures themselves, and the malformed ones come from a
// table.
constexpr NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008u);
// The hex literals are unsigned while NTSTATUS is signed, hence the casts.
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022u);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034u);
// A right that is enough to open a policy handle but not to store or delete a secret through it.
constexpr ACCESS_MASK kLookupNames = 0x00000800u;

// The result points into text, which must outlive it and must not be resized meanwhile. Taking a
// non-const reference keeps temporaries out. Lengths are bytes in a 16-bit field, so the text has
// to stay below 32768 units.
LSA_UNICODE_STRING Counted(std::u16string &text) {
   auto bytes = static_cast<USHORT>(text.size() * 2);
   return LSA_UNICODE_STRING{bytes, bytes, text.empty() ? nullptr : &text[0]};
}

// Leaves out the terminator, because a secret is stored with exactly the bytes its Length covers.
std::vector<uint8_t> Bytes(const std::u16string &text) {
   return Utf16Bytes(text, false);
}

class Lsa : public SubsetTest {
protected:
   // Failures here are reported but do not stop the test, so later checks may fail as a
   // consequence.
   LSA_HANDLE Open(ACCESS_MASK access = POLICY_CREATE_SECRET) {
      LSA_OBJECT_ATTRIBUTES attributes{};
      LSA_HANDLE handle = nullptr;
      EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, access, &handle), STATUS_SUCCESS);
      EXPECT_NE(handle, nullptr);
      return handle;
   }

   // The name comes by value and the data is copied, giving writable buffers that live until the
   // call returns. Null data becomes a null pointer and asks for deletion; an empty string becomes
   // a zero-length value and is stored.
   NTSTATUS Store(LSA_HANDLE handle, std::u16string name, const std::u16string *data) {
      LSA_UNICODE_STRING key = Counted(name);
      std::u16string copy = data != nullptr ? *data : std::u16string();
      LSA_UNICODE_STRING value = Counted(copy);
      return LsaStorePrivateData(handle, &key, data != nullptr ? &value : nullptr);
   }
};

TEST_F(Lsa, StoresReplacesAndReadsBackExactBytes) {
   LSA_HANDLE policy = Open();
   // The explicit count of 10 keeps the embedded null and what follows it; without it the string
   // would end after the 'w'.
   std::u16string secret(u"p\u00e4ss w\0rd!", 10);
   EXPECT_EQ(Store(policy, u"DefaultPassword", &secret), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), Bytes(secret));
   // Two bytes replace twenty, so a leftover tail of the old secret would show.
   std::u16string shorter = u"x";
   EXPECT_EQ(Store(policy, u"DefaultPassword", &shorter), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), Bytes(shorter));
   // Names fold case: one secret, whatever the case used.
   EXPECT_EQ(GetSecret("defaultpassword"), Bytes(shorter));
   std::u16string other = u"yz";
   EXPECT_EQ(Store(policy, u"DEFAULTPASSWORD", &other), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), Bytes(other));
   EXPECT_EQ(GetSecret("Other"), std::nullopt);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(Lsa, ExactLengthIsStoredNotTheBuffer) {
   LSA_HANDLE policy = Open();
   std::u16string name = u"DefaultPassword";
   std::u16string buffer = u"abcdef";
   LSA_UNICODE_STRING key = Counted(name);
   LSA_UNICODE_STRING data{4, 12, &buffer[0]}; // two units in use of six
   EXPECT_EQ(LsaStorePrivateData(policy, &key, &data), STATUS_SUCCESS);
   // Length decides, not MaximumLength: 4 bytes are two units, so "cdef" stays out of the secret.
   EXPECT_EQ(GetSecret("DefaultPassword"), Bytes(u"ab"));
   LsaClose(policy);
}

TEST_F(Lsa, EmptySecretIsStoredAndNullDataDeletes) {
   LSA_HANDLE policy = Open();
   std::u16string empty;
   EXPECT_EQ(Store(policy, u"DefaultPassword", &empty), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), std::vector<uint8_t>{});
   EXPECT_EQ(Store(policy, u"DefaultPassword", nullptr), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), std::nullopt);
   EXPECT_EQ(Store(policy, u"DefaultPassword", nullptr), kNameNotFound);
   win32::SetSecret("Preset", {1, 2});
   EXPECT_EQ(Store(policy, u"PRESET", nullptr), STATUS_SUCCESS);
   EXPECT_EQ(GetSecret("Preset"), std::nullopt);
   LsaClose(policy);
}

TEST_F(Lsa, NeedsCreateSecretAccess) {
   win32::SetSecret("DefaultPassword", {1, 2});
   LSA_HANDLE lookup = Open(kLookupNames);
   std::u16string secret = u"s";
   EXPECT_EQ(Store(lookup, u"DefaultPassword", &secret), kAccessDenied);
   EXPECT_EQ(Store(lookup, u"DefaultPassword", nullptr), kAccessDenied);
   EXPECT_EQ(GetSecret("DefaultPassword"), (std::vector<uint8_t>{1, 2}));
   LsaClose(lookup);
}

TEST_F(Lsa, InvalidHandlesAndDoubleClose) {
   LSA_HANDLE policy = Open();
   std::u16string secret = u"s";
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(policy), kInvalidHandle);
   EXPECT_EQ(Store(policy, u"DefaultPassword", &secret), kInvalidHandle);
   EXPECT_EQ(Store(nullptr, u"DefaultPassword", &secret), kInvalidHandle);
   EXPECT_EQ(LsaClose(nullptr), kInvalidHandle);
   // A registry handle is no policy handle.
   HKEY key = OpenWinlogon();
   EXPECT_EQ(LsaClose(key), kInvalidHandle);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_EQ(GetSecret("DefaultPassword"), std::nullopt);
   EXPECT_EQ(win32::OpenHandles(), 0u);
}

TEST_F(Lsa, OpenPolicyParameters) {
   LSA_OBJECT_ATTRIBUTES attributes{};
   LSA_HANDLE handle = nullptr;
   std::u16string none;
   LSA_UNICODE_STRING local = Counted(none);
   EXPECT_EQ(LsaOpenPolicy(&local, &attributes, POLICY_CREATE_SECRET, &handle), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(handle), STATUS_SUCCESS);

   std::u16string remote = u"\\\\server";
   LSA_UNICODE_STRING server = Counted(remote);
   handle = reinterpret_cast<LSA_HANDLE>(uintptr_t{0x99});
   EXPECT_EQ(LsaOpenPolicy(&server, &attributes, POLICY_CREATE_SECRET, &handle), kInvalidParameter);
   EXPECT_EQ(handle, nullptr);
   handle = reinterpret_cast<LSA_HANDLE>(uintptr_t{0x99});
   EXPECT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_SECRET, &handle), kInvalidParameter);
   EXPECT_EQ(handle, nullptr);
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, nullptr), kInvalidParameter);
   EXPECT_EQ(win32::OpenHandles(), 0u);
}

// An answered open hands out a working handle together with a status that is not success; an
// open that fails on its own, or with an injected fault, keeps its own result and no handle.
TEST_F(Lsa, AnAnsweredOpenHandsOutItsHandleWithTheStatus) {
   constexpr NTSTATUS kPending = 0x103;
   LSA_OBJECT_ATTRIBUTES attributes{};
   LSA_HANDLE handle = nullptr;
   win32::AnswerOpenPolicy(1, kPending);
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &handle), kPending);
   ASSERT_NE(handle, nullptr);
   EXPECT_EQ(win32::OpenHandles(), 1u);
   std::u16string secret = u"s";
   EXPECT_EQ(Store(handle, u"DefaultPassword", &secret), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(handle), STATUS_SUCCESS);
   const win32::JournalEntry answered = win32::Journal().at(0);
   EXPECT_EQ(answered.result, kPending);
   EXPECT_EQ(answered.detail, "answered");
   EXPECT_EQ(answered.handle, reinterpret_cast<uintptr_t>(handle));

   std::u16string remote = u"\\\\server";
   LSA_UNICODE_STRING server = Counted(remote);
   win32::AnswerOpenPolicy(1, kPending);
   EXPECT_EQ(LsaOpenPolicy(&server, &attributes, POLICY_CREATE_SECRET, &handle), kInvalidParameter);
   EXPECT_EQ(handle, nullptr);
   win32::AnswerOpenPolicy(1, kPending);
   win32::FailCall("LsaOpenPolicy", 1, kAccessDenied);
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &handle), kAccessDenied);
   EXPECT_EQ(handle, nullptr);
   EXPECT_EQ(win32::OpenHandles(), 0u);
   EXPECT_THROW(win32::AnswerOpenPolicy(0, kPending), std::invalid_argument);
}

struct StringCase {
   const char *name;
   bool badName; // else the data is bad
   LSA_UNICODE_STRING text;
};

// Static storage keeps the pointers in the table rows valid for as long as the tests run. With its
// terminator the array takes 32 bytes, so even the row with Length 32 stays inside it.
char16_t gUnits[] = u"DefaultPassword";

// Deriving from Lsa gives the table tests Open and the same fixture setup.
class LsaStrings : public Lsa, public ::testing::WithParamInterface<StringCase> {};

// A malformed name or data string is refused and stores nothing.
TEST_P(LsaStrings, MalformedIsInvalidParameter) {
   const StringCase &c = GetParam();
   LSA_HANDLE policy = Open();
   std::u16string name = u"DefaultPassword";
   std::u16string data = u"secret";
   LSA_UNICODE_STRING goodName = Counted(name);
   LSA_UNICODE_STRING goodData = Counted(data);
   // The row is const but the call takes a non-const pointer, so it works on a copy.
   LSA_UNICODE_STRING text = c.text;
   // Exactly one of the two strings comes from the row and the other is well formed, so a refusal
   // can be put down to the row's string.
   EXPECT_EQ(LsaStorePrivateData(policy, c.badName ? &text : &goodName, c.badName ? &goodData : &text),
             kInvalidParameter);
   EXPECT_EQ(GetSecret("DefaultPassword"), std::nullopt);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

// Each row breaks one rule: an odd byte count splits a two-byte unit, a Length above MaximumLength
// (32 over 30, 12 over 10) overruns the declared buffer, and a non-zero Length needs a buffer. An
// empty name is refused as well, but there is no row for empty data because that is a valid
// secret.
INSTANTIATE_TEST_SUITE_P(
    Strings, LsaStrings,
    ::testing::Values(StringCase{.name = "NameOddLength",
                                 .badName = true,
                                 .text = {.Length = 3, .MaximumLength = 30, .Buffer = gUnits}},
                      StringCase{.name = "NameLongerThanBuffer",
                                 .badName = true,
                                 .text = {.Length = 32, .MaximumLength = 30, .Buffer = gUnits}},
                      StringCase{.name = "NameWithoutBuffer",
                                 .badName = true,
                                 .text = {.Length = 30, .MaximumLength = 30, .Buffer = nullptr}},
                      StringCase{.name = "NameEmpty",
                                 .badName = true,
                                 .text = {.Length = 0, .MaximumLength = 30, .Buffer = gUnits}},
                      StringCase{.name = "DataOddLength",
                                 .badName = false,
                                 .text = {.Length = 5, .MaximumLength = 30, .Buffer = gUnits}},
                      StringCase{.name = "DataLongerThanBuffer",
                                 .badName = false,
                                 .text = {.Length = 12, .MaximumLength = 10, .Buffer = gUnits}},
                      StringCase{.name = "DataWithoutBuffer",
                                 .badName = false,
                                 .text = {.Length = 4, .MaximumLength = 4, .Buffer = nullptr}}),
    NameOfRow());

TEST_F(Lsa, NullKeyNameIsInvalidParameter) {
   LSA_HANDLE policy = Open();
   std::u16string data = u"secret";
   LSA_UNICODE_STRING value = Counted(data);
   EXPECT_EQ(LsaStorePrivateData(policy, nullptr, &value), kInvalidParameter);
   // With both pointers null this has the form of a delete, yet it reports the bad parameter and
   // not a missing name.
   EXPECT_EQ(LsaStorePrivateData(policy, nullptr, nullptr), kInvalidParameter);
   LsaClose(policy);
}

} // namespace
} // namespace win32test
