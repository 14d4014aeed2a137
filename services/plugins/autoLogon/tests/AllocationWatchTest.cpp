// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The allocation watch that the RegistryKey tests rely on: which allocations it fails, what it
// records, and that nothing fails once it is gone. Direct operator new calls, which the compiler
// may not drop as it may drop a new-expression whose result is unused.
#include <array>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationWatch.h"

namespace {

using testsupport::AllocationFaults;
using testsupport::AllocationWatch;

// True when the allocation succeeded; the block is released at once.
bool Allocates(size_t size) {
   try {
      ::operator delete(::operator new(size));
      return true;
   } catch (const std::bad_alloc &) {
      return false;
   }
}

class AllocationWatchTest : public ::testing::Test {
protected:
   void SetUp() override {
      if (!AllocationWatch::Reaches()) {
         GTEST_SKIP() << "operator new is not the program's own here";
      }
   }
};

// The results sit in arrays, so that recording them allocates nothing while a watch is armed.
using Results = std::array<bool, 3>;

TEST_F(AllocationWatchTest, FailsTheNthAllocationFromArmingAndRecordsEverySize) {
   Results results = {};
   std::vector<size_t> requested;
   {
      AllocationWatch watch(AllocationFaults::Nth(2));
      results[0] = Allocates(10);
      results[1] = Allocates(20);
      void *array = ::operator new[](30, std::nothrow);
      results[2] = array != nullptr;
      ::operator delete[](array);
      requested = watch.Requested();
   }
   EXPECT_EQ(results, (Results{true, false, true}));
   EXPECT_EQ(requested, (std::vector<size_t>{10, 20, 30}));
}

TEST_F(AllocationWatchTest, FailsEveryAllocationOfAtLeastTheBoundInEveryForm) {
   Results sizes = {};
   Results forms = {};
   {
      AllocationWatch watch(AllocationFaults::AtLeast(100));
      sizes[0] = Allocates(99);
      sizes[1] = Allocates(100);
      sizes[2] = Allocates(size_t{1} << 40);
      void *block = ::operator new(100, std::nothrow);
      forms[0] = block != nullptr;
      ::operator delete(block, std::nothrow);
      void *array = ::operator new[](100, std::nothrow);
      forms[1] = array != nullptr;
      ::operator delete[](array, std::nothrow);
      try {
         ::operator delete[](::operator new[](100));
         forms[2] = true;
      } catch (const std::bad_alloc &) {
         forms[2] = false;
      }
   }
   EXPECT_EQ(sizes, (Results{true, false, false}));
   EXPECT_EQ(forms, (Results{false, false, false}));
}

TEST_F(AllocationWatchTest, NothingFailsOutsideAWatchAndEachWatchCountsAfresh) {
   { AllocationWatch watch(AllocationFaults::AtLeast(64)); }
   EXPECT_TRUE(Allocates(1000));
   Results results = {};
   std::vector<size_t> requested;
   {
      AllocationWatch watch(AllocationFaults::Nth(1));
      results[0] = Allocates(8);
      results[1] = Allocates(8);
      requested = watch.Requested();
   }
   EXPECT_EQ(results, (Results{false, true, false}));
   EXPECT_EQ(requested, (std::vector<size_t>{8, 8}));
}

} // namespace
