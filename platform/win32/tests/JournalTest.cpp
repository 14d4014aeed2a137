// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The control side: the call journal, fault injection, hooks and handle accounting.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "CaseTable.h"
#include "TestSupport.h"

namespace win32test {
namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using win32::JournalEntry;

// Makes registry and LSA calls, then compares the journal, the open handle count and the stored
// state with what the control side should report. The fault suite runs the same two tests over a
// table with one row per API function, each row holding a call and a check that the call did
// nothing. Faults and hooks are armed for the nth coming call of a named function and are used up
// by it, so arming has to follow any setup that calls the same function.
void ExpectEntries(const std::vector<JournalEntry> &actual, const std::vector<JournalEntry> &expected) {
   // ASSERT_EQ returns from this helper on a size mismatch, which keeps expected[i] in range
   // below; the calling test still goes on.
   ASSERT_EQ(actual.size(), expected.size());
   for (size_t i = 0; i < actual.size(); ++i) {
      const JournalEntry &a = actual[i];
      const JournalEntry &e = expected[i];
      // Tying the fields compares all seven in one check, and the message prints both entries in
      // full because a tuple mismatch alone is hard to read.
      EXPECT_EQ(std::tie(a.function, a.path, a.name, a.access, a.handle, a.result, a.detail),
                std::tie(e.function, e.path, e.name, e.access, e.handle, e.result, e.detail))
          << "entry " << i << "\n  actual:   " << a.ToString() << "\n  expected: " << e.ToString();
   }
}

// A failed open is reported without ending the test, and the caller then gets whatever the call
// left in the handle, which starts as null.
LSA_HANDLE OpenPolicy(ACCESS_MASK access = POLICY_CREATE_SECRET) {
   LSA_OBJECT_ATTRIBUTES attributes{};
   LSA_HANDLE handle = nullptr;
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, access, &handle), STATUS_SUCCESS);
   return handle;
}

// Copies both texts because LSA_UNICODE_STRING wants writable buffers. Lengths are in bytes
// without a terminator, so "DefaultPassword" gives 15 * 2 = 30. Null data passes a null pointer,
// which deletes the secret, while an empty string passes a zero-length value, which is a different
// request.
NTSTATUS StoreSecret(LSA_HANDLE policy, const char16_t *name, const std::u16string *data) {
   std::u16string key = name;
   std::u16string copy = data != nullptr ? *data : u"";
   LSA_UNICODE_STRING keyString{static_cast<USHORT>(key.size() * 2), static_cast<USHORT>(key.size() * 2),
                                &key[0]};
   LSA_UNICODE_STRING dataString{static_cast<USHORT>(copy.size() * 2), static_cast<USHORT>(copy.size() * 2),
                                 copy.empty() ? nullptr : &copy[0]};
   return LsaStorePrivateData(policy, &keyString, data != nullptr ? &dataString : nullptr);
}

using Journal = SubsetTest;

TEST_F(Journal, RecordsEveryCallInOrder) {
   HKEY key = OpenWinlogon(KEY_QUERY_VALUE | KEY_SET_VALUE);
   std::vector<uint8_t> ann = Utf16Bytes(u"ann");
   EXPECT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, ann.data(), 8), ERROR_SUCCESS);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
   uint8_t small[4];
   size = sizeof small;
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
   EXPECT_EQ(RegDeleteValueW(key, u"Missing"), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   LSA_HANDLE policy = OpenPolicy();
   std::u16string password = u"pw";
   EXPECT_EQ(StoreSecret(policy, u"DefaultPassword", &password), STATUS_SUCCESS);
   EXPECT_EQ(StoreSecret(policy, u"DefaultPassword", nullptr), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(policy), static_cast<NTSTATUS>(0xC0000008u));

   uint64_t k = HandleValue(key);
   uint64_t p = HandleValue(policy);
   ExpectEntries(
       win32::Journal(),
       {
           {"RegOpenKeyExW", kWinlogon, "", KEY_QUERY_VALUE | KEY_SET_VALUE, k, 0, ""},
           {"RegSetValueExW", kWinlogon, "DefaultUserName", 0, k, 0, "type 1, 8 bytes"},
           {"RegQueryValueExW", kWinlogon, "DefaultUserName", 0, k, 0, "type 1, 8 bytes, size query"},
           {"RegQueryValueExW", kWinlogon, "DefaultUserName", 0, k, 234, "type 1, 8 bytes, buffer 4"},
           {"RegDeleteValueW", kWinlogon, "Missing", 0, k, 2, ""},
           {"RegCloseKey", kWinlogon, "", 0, k, 0, ""},
           {"LsaOpenPolicy", "", "", POLICY_CREATE_SECRET, p, 0, ""},
           {"LsaStorePrivateData", "", "DefaultPassword", 0, p, 0, "key 30/30, value 4/4; store 4 bytes"},
           {"LsaStorePrivateData", "", "DefaultPassword", 0, p, 0, "key 30/30, value null; delete"},
           {"LsaClose", "", "", 0, p, 0, ""},
           {"LsaClose", "", "", 0, p, 0xC0000008, ""},
       });
}

// Empty text fields and a zero access are left out of the line. The registry result prints in
// decimal, the LSA status in hex.
TEST_F(Journal, EntryToString) {
   JournalEntry query{"RegQueryValueExW",         "HKEY_LOCAL_MACHINE\\X", "V", 0, 0x10000, 234,
                      "type 1, 8 bytes, buffer 4"};
   EXPECT_EQ(
       query.ToString(),
       "RegQueryValueExW HKEY_LOCAL_MACHINE\\X \"V\" handle=0x10000 -> 234 (type 1, 8 bytes, buffer 4)");
   JournalEntry open{"LsaOpenPolicy", "", "", 0x20, 0x4C5A0000, 0xC0000022, ""};
   EXPECT_EQ(open.ToString(), "LsaOpenPolicy access=0x20 handle=0x4C5A0000 -> 0xC0000022");
}

// Whatever happens to a secret, its bytes appear in no journal entry and in no saved registry.
TEST_F(Journal, SecretBytesNeverAppear) {
   const std::u16string secret = u"Zq7-unique-Secret";
   LSA_HANDLE policy = OpenPolicy();
   EXPECT_EQ(StoreSecret(policy, u"DefaultPassword", &secret), STATUS_SUCCESS);
   win32::FailCall("LsaStorePrivateData", 1, 0xC000009A);
   StoreSecret(policy, u"DefaultPassword", &secret);
   LSA_HANDLE readOnly = OpenPolicy(0x1);
   StoreSecret(readOnly, u"DefaultPassword", &secret);
   StoreSecret(nullptr, u"DefaultPassword", &secret);
   win32::SetSecret("Other", Utf16Bytes(secret));
   LsaClose(policy);
   LsaClose(readOnly);

   std::vector<uint8_t> raw = Utf16Bytes(secret, false);
   // As text, as the raw UTF-16 bytes, and as .reg hex, also in the UTF-16 of a saved file.
   const std::string needles[] = {"Zq7-unique", std::string(raw.begin(), raw.end()).substr(0, 12),
                                  "5a,00,71,00,37", Utf16Text(u"5a,00,71,00,37")};
   std::vector<JournalEntry> entries = win32::Journal();
   ASSERT_EQ(entries.size(), 8u);
   std::vector<std::string> haystacks{win32::SaveRegistry()};
   for (const JournalEntry &entry : entries) {
      haystacks.insert(haystacks.end(),
                       {entry.function, entry.path, entry.name, entry.detail, entry.ToString()});
   }
   for (const std::string &haystack : haystacks) {
      for (const std::string &needle : needles) {
         EXPECT_EQ(haystack.find(needle), std::string::npos) << haystack;
      }
   }
}

TEST_F(Journal, ClearForgetsEntriesButNotFaults) {
   HKEY key = OpenWinlogon();
   win32::FailCall("RegCloseKey", 1, ERROR_INVALID_HANDLE);
   win32::ClearJournal();
   EXPECT_TRUE(win32::Journal().empty());
   EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
   EXPECT_EQ(win32::Journal().size(), 1u);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ---- fault injection

struct Scene {
   HKEY key = nullptr;
   LSA_HANDLE policy = nullptr;
   // This and openedPolicy receive the results of the open calls under test and start as null, so
   // a handle given out by a failed call would show.
   HKEY opened = nullptr;
   LSA_HANDLE openedPolicy = nullptr;
   // The fill pattern and the size of 16 reveal any write by a failed query: reading the stored
   // DWORD would change the first four bytes and set the size to 4.
   std::vector<uint8_t> buffer = std::vector<uint8_t>(16, 0xCC);
   DWORD size = 16;
};

// One row of the fault table. The function name selects which call is armed, so it must be the
// function that the row's call invokes.
struct FaultCase {
   const char *name;
   const char *function;
   // Wide enough to hold both small registry errors and statuses such as 0xC0000022 as positive
   // numbers; the tests narrow it to 32 bits before comparing.
   int64_t code;
   // Returning int32_t lets registry results and NTSTATUS values share one signature.
   std::function<int32_t(Scene &)> call;
   std::function<void(Scene &)> expectNothingDone;
};

class FaultInjection : public SubsetTest, public ::testing::WithParamInterface<FaultCase> {
protected:
   // A value, a secret, a key handle and a policy handle for the call to work on.
   Scene Prepare() {
      win32::SetValue(kWinlogon, "V", REG_DWORD, DwordBytes(1));
      win32::SetSecret("S", {1});
      Scene scene;
      scene.key = OpenWinlogon();
      scene.policy = OpenPolicy();
      return scene;
   }

   static void ExpectUnchanged(const FaultCase &c, Scene &scene) {
      c.expectNothingDone(scene);
      EXPECT_EQ(win32::GetValue(kWinlogon, "V"), (win32::RegValue{REG_DWORD, DwordBytes(1)}));
      EXPECT_EQ(win32::GetSecret("S"), std::vector<uint8_t>{1});
   }
};

TEST_P(FaultInjection, ReturnsTheCodeAndDoesNothing) {
   const FaultCase &c = GetParam();
   Scene scene = Prepare();
   win32::FailCall(c.function, 1, c.code);

   EXPECT_EQ(c.call(scene), static_cast<int32_t>(static_cast<uint32_t>(c.code)));
   ExpectUnchanged(c, scene);
   const JournalEntry last = win32::Journal().back();
   EXPECT_EQ(last.function, c.function);
   EXPECT_EQ(last.result, static_cast<int64_t>(static_cast<uint32_t>(c.code)));
   const std::string injected = "injected";
   EXPECT_EQ(last.detail.substr(last.detail.size() - std::min(last.detail.size(), injected.size())),
             injected);
   // Used up: the same call now goes through.
   EXPECT_NE(c.call(scene), static_cast<int32_t>(static_cast<uint32_t>(c.code)));
}

// A hook that throws fails its call as running out of memory does: the call's no-memory code,
// journaled so, and nothing done.
TEST_P(FaultInjection, AThrowingHookIsOutOfMemory) {
   const FaultCase &c = GetParam();
   Scene scene = Prepare();
   win32::BeforeCall(c.function, 1, [] { throw std::runtime_error("hook"); });
   const uint32_t noMemory = std::string(c.function).rfind("Lsa", 0) == 0 ? 0xC0000017u : 8u;

   EXPECT_EQ(c.call(scene), static_cast<int32_t>(noMemory));
   ExpectUnchanged(c, scene);
   const JournalEntry last = win32::Journal().back();
   EXPECT_EQ(last.function, c.function);
   EXPECT_EQ(last.result, int64_t{noMemory});
   EXPECT_EQ(last.detail, "out of memory");
}

// The bytes of the DWORD 2, low byte first. They differ from the planted 1, so a set that went
// through in spite of the fault would be noticed.
std::vector<uint8_t> gTwo = {2, 0, 0, 0};
std::u16string gNewSecret = u"new";

INSTANTIATE_TEST_SUITE_P(
    EveryFunction, FaultInjection,
    ::testing::Values(
        FaultCase{"RegOpenKeyExW", "RegOpenKeyExW", ERROR_ACCESS_DENIED,
                  [](Scene &s) {
                     return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubKey, 0, KEY_READ, &s.opened);
                  },
                  [](Scene &s) {
                     EXPECT_EQ(s.opened, nullptr);
                     EXPECT_EQ(win32::OpenHandles(), 2u);
                  }},
        FaultCase{"RegQueryValueExW", "RegQueryValueExW", 998,
                  [](Scene &s) {
                     return RegQueryValueExW(s.key, u"V", nullptr, nullptr, s.buffer.data(), &s.size);
                  },
                  [](Scene &s) {
                     EXPECT_EQ(s.size, 16u);
                     EXPECT_EQ(s.buffer, std::vector<uint8_t>(16, 0xCC));
                  }},
        FaultCase{"RegSetValueExW", "RegSetValueExW", ERROR_ACCESS_DENIED,
                  [](Scene &s) { return RegSetValueExW(s.key, u"V", 0, REG_DWORD, gTwo.data(), 4); },
                  [](Scene &) {}},
        FaultCase{"RegDeleteValueW", "RegDeleteValueW", ERROR_ACCESS_DENIED,
                  [](Scene &s) { return RegDeleteValueW(s.key, u"V"); }, [](Scene &) {}},
        FaultCase{"RegCloseKey", "RegCloseKey", ERROR_INVALID_HANDLE,
                  [](Scene &s) { return RegCloseKey(s.key); },
                  [](Scene &) { EXPECT_EQ(win32::OpenHandles(), 2u); }},
        FaultCase{"LsaOpenPolicy", "LsaOpenPolicy", 0xC0000022,
                  [](Scene &s) {
                     LSA_OBJECT_ATTRIBUTES attributes{};
                     return LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &s.openedPolicy);
                  },
                  [](Scene &s) {
                     EXPECT_EQ(s.openedPolicy, nullptr);
                     EXPECT_EQ(win32::OpenHandles(), 2u);
                  }},
        FaultCase{"LsaStorePrivateData", "LsaStorePrivateData", 0xC000009A,
                  [](Scene &s) { return StoreSecret(s.policy, u"S", &gNewSecret); }, [](Scene &) {}},
        FaultCase{"LsaClose", "LsaClose", 0xC0000008, [](Scene &s) { return LsaClose(s.policy); },
                  [](Scene &) { EXPECT_EQ(win32::OpenHandles(), 2u); }}),
    NameOfRow());

TEST_F(Journal, NthCallCountsFromNowAndOnlyThatFunction) {
   HKEY key = OpenWinlogon();
   auto set = [key](uint32_t value) {
      std::vector<uint8_t> bytes = DwordBytes(value);
      return RegSetValueExW(key, u"N", 0, REG_DWORD, bytes.data(), 4);
   };
   EXPECT_EQ(set(1), ERROR_SUCCESS); // before arming: does not count
   win32::FailCall("RegSetValueExW", 2, ERROR_ACCESS_DENIED);
   EXPECT_EQ(set(2), ERROR_SUCCESS);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"N", nullptr, nullptr, nullptr, &size),
             ERROR_SUCCESS); // another function
   EXPECT_EQ(set(3), ERROR_ACCESS_DENIED);
   EXPECT_EQ(win32::GetValue(kWinlogon, "N")->bytes, DwordBytes(2));
   EXPECT_EQ(set(4), ERROR_SUCCESS);
   EXPECT_EQ(win32::GetValue(kWinlogon, "N")->bytes, DwordBytes(4));
   RegCloseKey(key);
}

TEST_F(Journal, TwoFaultsOnOneCallFirstArmedWins) {
   HKEY key = OpenWinlogon();
   win32::FailCall("RegDeleteValueW", 1, 5);
   win32::FailCall("RegDeleteValueW", 1, 6);
   EXPECT_EQ(RegDeleteValueW(key, u"V"), 5);
   EXPECT_EQ(RegDeleteValueW(key, u"V"), ERROR_FILE_NOT_FOUND);
   RegCloseKey(key);
}

TEST_F(Journal, ArmingChecksItsArguments) {
   EXPECT_THROW(win32::FailCall("RegSetValueExW", 0, 5), std::invalid_argument);
   EXPECT_THROW(win32::FailCall("RegOpenKeyEx", 1, 5), std::invalid_argument);
   EXPECT_THROW(win32::BeforeCall("LsaStorePrivateDataW", 1, [] {}), std::invalid_argument);
   EXPECT_THROW(win32::BeforeCall("LsaClose", 1, nullptr), std::invalid_argument);
}

TEST_F(Journal, ResetDisarmsFaultsAndHooks) {
   bool ran = false;
   win32::FailCall("RegOpenKeyExW", 1, 5);
   win32::BeforeCall("RegOpenKeyExW", 1, [&ran] { ran = true; });
   win32::Reset();
   HKEY key = OpenWinlogon();
   EXPECT_FALSE(ran);
   EXPECT_EQ(win32::Journal().back().result, 0);
   RegCloseKey(key);
}

// ---- hooks

TEST_F(Journal, HookRunsRightBeforeTheNthCall) {
   HKEY key = OpenWinlogon();
   std::vector<uint8_t> first = DwordBytes(1);
   std::vector<uint8_t> second = DwordBytes(2);
   int runs = 0;
   win32::BeforeCall("RegSetValueExW", 2, [&] {
      ++runs;
      // The first set is done and journaled, the second not yet begun.
      EXPECT_EQ(win32::Journal().size(), 2u);
      EXPECT_EQ(win32::GetValue(kWinlogon, "N")->bytes, first);
   });
   EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, first.data(), 4), ERROR_SUCCESS);
   EXPECT_EQ(runs, 0);
   EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, second.data(), 4), ERROR_SUCCESS);
   EXPECT_EQ(runs, 1);
   EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, first.data(), 4), ERROR_SUCCESS);
   EXPECT_EQ(runs, 1);
   RegCloseKey(key);
}

// Hooks run with no lock held, so they may call any function, journaled before the hooked call.
TEST_F(Journal, HookMayCallBackIn) {
   HKEY key = OpenWinlogon();
   win32::BeforeCall("RegQueryValueExW", 1, [key] {
      std::vector<uint8_t> bytes = DwordBytes(7);
      EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, bytes.data(), 4), ERROR_SUCCESS);
      LSA_HANDLE policy = OpenPolicy();
      LsaClose(policy);
   });
   win32::FailCall("RegQueryValueExW", 1, ERROR_MORE_DATA);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"N", nullptr, nullptr, nullptr, &size), ERROR_MORE_DATA);
   std::vector<std::string> functions;
   for (const JournalEntry &entry : win32::Journal()) {
      functions.push_back(entry.function);
   }
   EXPECT_EQ(functions, (std::vector<std::string>{"RegOpenKeyExW", "RegSetValueExW", "LsaOpenPolicy",
                                                  "LsaClose", "RegQueryValueExW"}));
   EXPECT_EQ(win32::GetValue(kWinlogon, "N")->bytes, DwordBytes(7));
   RegCloseKey(key);
}

TEST_F(Journal, ThrowingHookFailsTheCallWithNoMemory) {
   win32::BeforeCall("LsaOpenPolicy", 1, [] { throw std::runtime_error("hook"); });
   LSA_OBJECT_ATTRIBUTES attributes{};
   LSA_HANDLE handle = reinterpret_cast<LSA_HANDLE>(uintptr_t{1});
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &handle), STATUS_NO_MEMORY);
   EXPECT_EQ(handle, nullptr);
   EXPECT_EQ(win32::OpenHandles(), 0u);
   EXPECT_EQ(win32::Journal().back().result, 0xC0000017);
}

// ---- handle accounting

TEST_F(Journal, OpenHandlesCountsWhatWasOpenedAndNotClosed) {
   EXPECT_EQ(win32::OpenHandles(), 0u);
   HKEY a = OpenWinlogon();
   HKEY b = OpenWinlogon(KEY_READ);
   LSA_HANDLE policy = OpenPolicy();
   EXPECT_EQ(win32::OpenHandles(), 3u);
   HKEY none = nullptr;
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Missing", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(win32::OpenHandles(), 3u);
   EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
   EXPECT_EQ(win32::OpenHandles(), 1u);
   win32::Reset();
   EXPECT_EQ(win32::OpenHandles(), 0u);
   EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace win32test
