// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Many threads at once through the registry and LSA calls and the control API: every call
// journaled once, every handle distinct and closed, every thread's values intact.
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace win32test {
namespace {

// Runs six registry threads and two LSA threads against one shared store while another thread
// keeps reading the control side, then checks the totals. Each worker appends its handles to its
// own slot and reports trouble through an atomic counter, so the workers need no lock among
// themselves. The journal, the handle count and the stored values are compared after the joins,
// when nothing changes them any more.
constexpr int kRegistryThreads = 6;
constexpr int kLsaThreads = 2;
// The closing checks derive from this count: the last round is 149, and eight workers open 8 * 150
// = 1200 handles.
constexpr int kRounds = 150;

using Concurrency = SubsetTest;

TEST_F(Concurrency, ThreadsOpenSetQueryAndClose) {
   for (int t = 0; t < kRegistryThreads; ++t) {
      win32::CreateKey("HKLM\\SOFTWARE\\Threads\\T" + std::to_string(t));
   }
   std::vector<std::vector<uint64_t>> handles(kRegistryThreads + kLsaThreads);
   std::atomic<int> failures{0};
   std::atomic<bool> done{false};
   std::vector<std::thread> threads;
   for (int t = 0; t < kRegistryThreads; ++t) {
      threads.emplace_back([t, &handles, &failures] {
         std::u16string subKey = u"SOFTWARE\\Threads\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
         for (int round = 0; round < kRounds; ++round) {
            HKEY key = nullptr;
            std::vector<uint8_t> bytes = DwordBytes(static_cast<uint32_t>(round));
            DWORD value = 0;
            DWORD size = sizeof value;
            bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                    &key) == ERROR_SUCCESS &&
                      RegSetValueExW(key, u"Round", 0, REG_DWORD, bytes.data(), 4) == ERROR_SUCCESS &&
                      RegQueryValueExW(key, u"Round", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value),
                                       &size) == ERROR_SUCCESS &&
                      value == static_cast<DWORD>(round) && RegCloseKey(key) == ERROR_SUCCESS;
            handles[static_cast<size_t>(t)].push_back(HandleValue(key));
            failures += ok ? 0 : 1;
         }
      });
   }
   for (int t = 0; t < kLsaThreads; ++t) {
      threads.emplace_back([t, &handles, &failures] {
         std::u16string name = u"Secret" + std::u16string(1, static_cast<char16_t>(u'0' + t));
         for (int round = 0; round < kRounds; ++round) {
            LSA_OBJECT_ATTRIBUTES attributes{};
            LSA_HANDLE policy = nullptr;
            std::u16string data(static_cast<size_t>(round % 7), u'x');
            LSA_UNICODE_STRING key{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                                   &name[0]};
            LSA_UNICODE_STRING value{static_cast<USHORT>(data.size() * 2),
                                     static_cast<USHORT>(data.size() * 2), data.empty() ? nullptr : &data[0]};
            bool ok = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy) == STATUS_SUCCESS &&
                      LsaStorePrivateData(policy, &key, &value) == STATUS_SUCCESS &&
                      LsaClose(policy) == STATUS_SUCCESS;
            handles[static_cast<size_t>(kRegistryThreads + t)].push_back(HandleValue(policy));
            failures += ok ? 0 : 1;
         }
      });
   }
   // Readers of the control side while the calls run.
   std::thread reader([&done, &failures] {
      const std::string header = Utf16File(u"Windows Registry Editor Version 5.00\r\n");
      while (!done) {
         if (win32::SaveRegistry().rfind(header, 0) != 0) {
            ++failures;
         }
         win32::Journal();
         win32::OpenHandles();
         win32::GetSecret("Secret0");
      }
   });
   for (std::thread &thread : threads) {
      thread.join();
   }
   done = true;
   reader.join();

   EXPECT_EQ(failures, 0);
   EXPECT_EQ(win32::OpenHandles(), 0u);
   std::set<uint64_t> distinct;
   for (const auto &perThread : handles) {
      distinct.insert(perThread.begin(), perThread.end());
   }
   EXPECT_EQ(distinct.size(), static_cast<size_t>((kRegistryThreads + kLsaThreads) * kRounds));
   std::map<std::string, int> calls;
   for (const win32::JournalEntry &entry : win32::Journal()) {
      ++calls[entry.function];
      EXPECT_EQ(entry.result, 0) << entry.ToString();
   }
   const int registryCalls = kRegistryThreads * kRounds;
   const int lsaCalls = kLsaThreads * kRounds;
   EXPECT_EQ(calls, (std::map<std::string, int>{{"RegOpenKeyExW", registryCalls},
                                                {"RegSetValueExW", registryCalls},
                                                {"RegQueryValueExW", registryCalls},
                                                {"RegCloseKey", registryCalls},
                                                {"LsaOpenPolicy", lsaCalls},
                                                {"LsaStorePrivateData", lsaCalls},
                                                {"LsaClose", lsaCalls}}));
   for (int t = 0; t < kRegistryThreads; ++t) {
      EXPECT_EQ(win32::GetValue("HKLM\\SOFTWARE\\Threads\\T" + std::to_string(t), "Round"),
                (win32::RegValue{REG_DWORD, DwordBytes(kRounds - 1)}));
   }
   EXPECT_EQ(win32::GetSecret("Secret1"), Utf16Bytes(std::u16string((kRounds - 1) % 7, u'x'), false));
}

} // namespace
} // namespace win32test
