// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A fixture for command cases: a freshly loaded plug-in in the stand-in host, the Win32 it
// runs against with an empty Winlogon key, an empty log and no faults armed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostLog.h"
#include "HostService.h"
#include "Plugin.h"
#include "TestPlatform.h"
#include "halvik/control.h"

namespace testsupport {

class PluginTest : public ::testing::Test {
protected:
   void SetUp() override {
      HostFault_Reset();
      host = std::make_unique<hostservice::HostService>();
      std::string error;
      ASSERT_TRUE(host->Load(PluginPath(), error)) << error;
      platform = std::make_unique<TestPlatform>(host->Library()->Base());
      HostFault_Reset();
      HostLog_Clear();
   }

   void TearDown() override {
      platform.reset();
      host.reset();
      HostFault_Reset();
      HostLog_Clear();
   }

   hostservice::CommandReply Run(const std::string &command, const std::vector<uint8_t> &args = {},
                                 const hostservice::CommandOptions &options = {}) {
      hostservice::CommandReply reply = host->Dispatch(command, args, options);
      EXPECT_TRUE(reply.violations.empty()) << ::testing::PrintToString(reply.violations);
      return reply;
   }

   // The host-library calls since the last fault reset, by name, in order.
   static std::vector<std::string> HostCalls() {
      std::vector<std::string> calls;
      for (size_t i = 0; i < HostCalls_Count(); ++i) {
         calls.emplace_back(HostCalls_Get(i));
      }
      return calls;
   }

   std::unique_ptr<hostservice::HostService> host;
   std::unique_ptr<TestPlatform> platform;
};

} // namespace testsupport
