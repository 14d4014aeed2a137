// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Every test starts from an empty sink, journal and fault table.
#pragma once

#include <gtest/gtest.h>

#include "halvik/control.h"

class HostTest : public ::testing::Test {
protected:
   void SetUp() override { Reset(); }
   void TearDown() override { Reset(); }

private:
   static void Reset() {
      HostFault_Reset();
      HostLog_Clear();
      HostRetVals_Take(nullptr);
   }
};

template <typename Param>
class HostParamTest : public HostTest, public ::testing::WithParamInterface<Param> {};
