// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Every external call a command makes, failed in turn. A recording run lists the calls (the
// host library's, the registry's and LSA's, and natively each allocation of the plug-in's
// own); then each call that its contract lets fail is failed alone, on a fresh state. Every
// path must end in one of the reply forms with the text its failing step names, close every
// handle it opened and leak nothing (the sanitizer build checks that); no exception may escape.
// HalvikOnLoad's wraps and the capabilities signal's are failed in turn in FrameTest.cpp.
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "../support/PluginTest.h"
#include "../support/Settings.h"
#include "../support/Wire.h"
#include "CaseTable.h"

#if !defined(_WIN32)
#include <dlfcn.h>

#include "../support/AllocationWatch.h"
#include "../support/SecretWatch.h"
#include "halvik/hostlib.h"
#endif

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using hostservice::CommandReply;
using hostservice::ReplyForm;
using testsupport::Bytes;
using testsupport::Call;
using testsupport::Settings;
using testsupport::Sz;

const std::string kPassword = "sweep-3c5e0f9a-MARKER-77b1d2e48a6";

enum class Source { Host, Win32, Allocation };

struct FaultPoint {
   Source source;
   std::string function; // empty for an allocation
   uint32_t nth;         // the nth call of that function, or the nth allocation
};

std::string Describe(const FaultPoint &point) {
   return (point.source == Source::Allocation ? std::string("allocation") : point.function) + " #" +
          std::to_string(point.nth);
}

// Host functions whose contract has a failure; the others (Debug, Log, RpcChannel_SetRetVals,
// DynXdr_Get after a good create, DynXdr_Destroy, xdrmem_create, xdr_free) are never failed.
const std::set<std::string> kFailingHostCalls = {"Halvik_WrapArray",
                                                 "Unicode_GetAllocBytes",
                                                 "Unicode_AllocWithLength",
                                                 "DynXdr_Create",
                                                 "xdr_enum",
                                                 "xdr_bool",
                                                 "xdr_string",
                                                 "xdr_pointer"};

// Win32 calls and the codes they fail with; the closes' results are ignored, so they are not.
const std::map<std::string, int64_t> kFailingWin32Calls = {
    {"RegOpenKeyExW", 5},   {"RegQueryValueExW", 5},       {"RegSetValueExW", 5},
    {"RegDeleteValueW", 5}, {"LsaOpenPolicy", 0xC0000022}, {"LsaStorePrivateData", 0xC0000022}};

// A command swept, named after the last word of its name.
struct Sweep {
   const char *name;
   const char *command;
   Bytes args = {};
   std::function<void(testsupport::TestPlatform &)> prepare;
   // The reply text a failure of this call must give; "" for a success reply.
   std::function<std::string(const FaultPoint &)> expected;
};

const Sweep kRequirements{.name = "requirements",
                          .command = "ghi.guest.autologon.requirements",
                          .prepare = [](testsupport::TestPlatform &) {},
                          .expected =
                              [](const FaultPoint &point) {
                                 return std::string(point.function == "DynXdr_Create"
                                                        ? "Failed to create DynXdr."
                                                        : "Failed to encode XDR data.");
                              }};

const Sweep kQuery{.name = "query",
                   .command = "ghi.guest.autologon.query",
                   .prepare =
                       [](testsupport::TestPlatform &platform) {
                          platform.SetString("AutoAdminLogon", "1");
                          platform.SetString("DefaultUserName", "alice-with-a-longer-name");
                       },
                   .expected = [](const FaultPoint &point) -> std::string {
                      // A failed read is no failure of the query.
                      if (point.source != Source::Host) {
                         return "";
                      }
                      if (point.function == "Unicode_AllocWithLength") {
                         return "Failed to convert username to UTF8.";
                      }
                      return point.function == "DynXdr_Create" ? "Failed to create DynXdr."
                                                               : "Failed to encode XDR data.";
                   }};

const Sweep kSet{.name = "set",
                 .command = "ghi.guest.autologon.set",
                 .args = testsupport::SetRequestArgs("CORP\\alice", kPassword),
                 .prepare =
                     [](testsupport::TestPlatform &platform) {
                        platform.SetValue("AutoLogonCount", testsupport::kRegDword, {1, 0, 0, 0});
                        platform.SetString("DefaultPassword", "clear-text");
                     },
                 .expected = [](const FaultPoint &point) -> std::string {
                    if (point.source == Source::Host) {
                       if (point.function == "Unicode_GetAllocBytes") {
                          return point.nth == 1 ? "Failed to convert username to UTF16."
                                                : "Failed to convert password to UTF16.";
                       }
                       return "Failed to decode XDR data.";
                    }
                    if (point.function == "RegOpenKeyExW") {
                       return "Failed to open registry key.";
                    }
                    if (point.function == "RegSetValueExW") {
                       return "Failed to set registry value.";
                    }
                    if (point.function == "RegDeleteValueW") {
                       return "Failed to delete registry value.";
                    }
                    return "Failed to set autologon password.";
                 }};

const Sweep kClear{
    .name = "clear",
    .command = "ghi.guest.autologon.clear",
    .prepare =
        [](testsupport::TestPlatform &platform) { platform.SetSecret(testsupport::SecretBytes("old")); },
    .expected = [](const FaultPoint &point) -> std::string {
       if (point.function == "RegOpenKeyExW") {
          return "Failed to open registry key.";
       }
       if (point.function == "RegSetValueExW") {
          return "Failed to set registry value.";
       }
       return "Failed to remote default logon password.";
    }};

class FaultSweepTest : public testsupport::PluginTest, public ::testing::WithParamInterface<Sweep> {
protected:
   void Fresh(const Sweep &sweep) {
      platform->Reset();
      sweep.prepare(*platform);
      HostFault_Reset();
      HostLog_Clear();
   }

   std::vector<FaultPoint> Record(const Sweep &sweep) {
      Fresh(sweep);
      size_t allocations = 0;
      {
#if !defined(_WIN32)
         testsupport::AllocationFaults mine;
         mine.module = host->Library()->Base();
         testsupport::AllocationWatch watch(mine);
         EXPECT_EQ(Run(sweep.command, sweep.args).result, TRUE) << "the recording run must succeed";
         allocations = watch.Requested().size();
#else
         EXPECT_EQ(Run(sweep.command, sweep.args).result, TRUE) << "the recording run must succeed";
#endif
      }
      std::vector<FaultPoint> points;
      std::map<std::string, uint32_t> seen;
      for (const std::string &call : HostCalls()) {
         // What the release of a decoded request runs is a free pass, which cannot fail.
         if (call == "xdr_free") {
            break;
         }
         ++seen[call];
         if (kFailingHostCalls.count(call) != 0) {
            points.push_back({Source::Host, call, seen[call]});
         }
      }
      seen.clear();
      for (const Call &call : platform->Journal()) {
         ++seen[call.function];
         if (kFailingWin32Calls.count(call.function) != 0) {
            points.push_back({Source::Win32, call.function, seen[call.function]});
         }
      }
      for (size_t i = 1; i <= allocations; ++i) {
         points.push_back({Source::Allocation, "", static_cast<uint32_t>(i)});
      }
      return points;
   }

   // Runs the command with one call failing; true when the outcome is exactly the expected.
   bool RunFailing(const Sweep &sweep, const FaultPoint &point) {
      Fresh(sweep);
      CommandReply reply;
#if !defined(_WIN32)
      // Every path must also have wiped each copy of the password it freed.
      std::unique_ptr<testsupport::SecretWatch> secrets;
      if (testsupport::SecretWatch::Possible()) {
         Dl_info hostLibrary = {};
         dladdr(reinterpret_cast<const void *>(&Debug), &hostLibrary);
         secrets = std::make_unique<testsupport::SecretWatch>(
             kPassword, std::vector<const void *>{host->Library()->Base(), hostLibrary.dli_fbase});
      }
#endif
      if (point.source == Source::Host) {
         EXPECT_TRUE(HostFault_Arm(point.function.c_str(), point.nth));
         reply = Run(sweep.command, sweep.args);
      } else if (point.source == Source::Win32) {
         platform->FailCall(point.function, point.nth, kFailingWin32Calls.at(point.function));
         reply = Run(sweep.command, sweep.args);
      } else {
#if !defined(_WIN32)
         testsupport::AllocationFaults faults = testsupport::AllocationFaults::Nth(point.nth);
         faults.module = host->Library()->Base();
         testsupport::AllocationWatch watch(faults);
         reply = Run(sweep.command, sweep.args);
#endif
      }
      const std::string expected = sweep.expected(point);
#if !defined(_WIN32)
      if (secrets != nullptr) {
         EXPECT_EQ(secrets->Unwiped(), std::vector<std::string>{}) << Describe(point);
      }
#endif
      EXPECT_TRUE(reply.violations.empty());
      EXPECT_EQ(platform->OpenHandles(), 0U) << Describe(point);
      EXPECT_EQ(reply.Text().find(kPassword), std::string::npos);
      for (const auto &line : testsupport::ReadLog()) {
         EXPECT_EQ(line.text.find(kPassword), std::string::npos) << Describe(point);
      }
      const bool exact = expected.empty() ? reply.result == TRUE && reply.form != ReplyForm::ErrorText
                                          : reply.result == FALSE && reply.form == ReplyForm::ErrorText &&
                                                reply.Text() == expected;
      EXPECT_TRUE(exact) << Describe(point) << ": expected \"" << expected << "\", got " << reply.result
                         << " \"" << reply.Text() << "\"";
      return exact;
   }
};

TEST_P(FaultSweepTest, EveryFailingCallEndsInItsReply) {
   const Sweep &sweep = GetParam();
   const std::vector<FaultPoint> points = Record(sweep);
   ASSERT_FALSE(points.empty());
   size_t exact = 0;
   for (const FaultPoint &point : points) {
      exact += RunFailing(sweep, point) ? 1 : 0;
   }
   std::cout << "[ sweep    ] " << sweep.command << ": " << points.size() << " fault paths, " << exact
             << " ended as expected\n";
   EXPECT_EQ(exact, points.size());
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweepTest, ::testing::Values(kRequirements, kQuery, kSet, kClear),
                         NameOfRow());

} // namespace
