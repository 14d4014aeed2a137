// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in frame as a host meets it: HalvikOnLoad, its tables, and the capabilities signal.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/ArrayFreeWatch.h"
#include "../support/HostLog.h"
#include "../support/Plugin.h"
#include "CaseTable.h"
#include "HostService.h"
#include "halvik/control.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using hostservice::HostService;
using hostservice::PluginTables;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::DebugLine;
using testsupport::FreedArray;
using testsupport::ReadLog;

// Loads the plug-in binary into a test host and checks what passes between the two: the descriptor
// HalvikOnLoad returns, the registration tables behind it, and the array that answers the
// capabilities signal. A test gets a host from OpenFresh, runs the entry point through Register,
// then reads Tables, dispatches a command or emits the signal. Fault arming and the log belong to
// no one host, so the fixture resets both before each test. Tests that measure a later step clear
// the log again and arm the fault just before that step.
class FrameTest : public ::testing::Test {
protected:
   void SetUp() override {
      HostFault_Reset();
      HostLog_Clear();
   }
   // A test that stops at a failed ASSERT can leave a fault armed; disarming here keeps it from
   // reaching code that runs before the next SetUp.
   void TearDown() override { HostFault_Reset(); }

   // A freshly loaded binary: its static descriptor has never been handed out.
   static std::unique_ptr<HostService> OpenFresh() {
      auto host = std::make_unique<HostService>();
      std::string error;
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand
      // in a function that returns one. A failed open is recorded and the host is returned all the
      // same.
      EXPECT_TRUE(host->Open(testsupport::PluginPath(), error)) << error;
      return host;
   }

   // Two loads of the binary may sit at different bases, so tests compare distances from the base.
   // With base 0x10000, address 0x10450 gives 0x450, the same number in any load of that binary.
   static uintptr_t Offset(const HostService &host, const void *address) {
      return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(host.Library()->Base());
   }

   // The descriptor's offset in the binary, learnt from one successful load, lets a test read
   // the descriptor of another fresh load after a failed HalvikOnLoad, which returns none.
   static uintptr_t DescriptorOffset() {
      auto host = OpenFresh();
      EXPECT_TRUE(host->Register());
      return Offset(*host, host->Descriptor());
   }
};

TEST_F(FrameTest, HalvikOnLoadHandsOverTheDescriptorAndItsTables) {
   auto host = OpenFresh();
   ASSERT_TRUE(host->Register());
   const PluginTables &tables = host->Tables();

   EXPECT_EQ(tables.pluginName, "autoLogon");
   EXPECT_TRUE(tables.hostTailZero);
   EXPECT_THAT(tables.problems, IsEmpty());
   EXPECT_EQ(tables.registrationRowSize, 16U);
   // Fatal, because the lines below index both rows.
   ASSERT_EQ(tables.registrations.size(), 2U);
   EXPECT_EQ(tables.registrations[0].kind, REGISTRATION_RPC_COMMANDS);
   // Rows of 48 bytes, four of them, are the commands; one row of 24 bytes is the signal. The same
   // pairs, {48, 4} and {24, 1}, identify these arrays in the freed lists of WrapFailure.
   EXPECT_EQ(tables.registrations[0].rowSize, 48U);
   EXPECT_EQ(tables.registrations[0].rowCount, 4U);
   EXPECT_EQ(tables.registrations[1].kind, REGISTRATION_SIGNALS);
   EXPECT_EQ(tables.registrations[1].rowSize, 24U);
   EXPECT_EQ(tables.registrations[1].rowCount, 1U);

   std::vector<std::string> names;
   for (const hostservice::CommandRow &row : tables.commands) {
      names.push_back(row.name);
      EXPECT_NE(row.handler, nullptr) << row.name;
      EXPECT_TRUE(row.hostFieldsZero) << row.name;
   }
   // ElementsAre fixes the order and the count as well as the names, so a reordered or added
   // command fails here.
   EXPECT_THAT(names, ElementsAre("ghi.guest.autologon.requirements", "ghi.guest.autologon.set",
                                  "ghi.guest.autologon.query", "ghi.guest.autologon.clear"));
   ASSERT_EQ(tables.signals.size(), 1U);
   EXPECT_EQ(tables.signals[0].name, "hvk_capabilities");
   EXPECT_NE(tables.signals[0].handler, nullptr);
   EXPECT_TRUE(tables.signals[0].hostFieldZero);
   // The log was cleared in SetUp, so a line found here would come from the load: a successful one
   // must be silent.
   EXPECT_THAT(ReadLog(), IsEmpty());
}

TEST_F(FrameTest, TheHostArgumentChangesNothing) {
   struct Seen {
      uintptr_t descriptor;
      std::vector<uintptr_t> handlers;
      std::vector<std::string> names;
   };
   // The host ends with the lambda, so what leaves it is copied names and offsets from the base,
   // never pointers into the binary.
   auto load = [](void *argument) {
      auto host = OpenFresh();
      EXPECT_TRUE(host->Register(argument));
      Seen seen{Offset(*host, host->Descriptor()), {}, {}};
      for (const auto &row : host->Tables().commands) {
         seen.handlers.push_back(Offset(*host, reinterpret_cast<const void *>(row.handler)));
         seen.names.push_back(row.name);
      }
      for (const auto &row : host->Tables().signals) {
         seen.handlers.push_back(Offset(*host, reinterpret_cast<const void *>(row.handler)));
         seen.names.push_back(row.name);
      }
      return seen;
   };
   int hostData = 7;
   Seen withNull = load(nullptr);
   Seen withData = load(&hostData);
   EXPECT_EQ(withNull.descriptor, withData.descriptor);
   EXPECT_EQ(withNull.handlers, withData.handlers);
   EXPECT_EQ(withNull.names, withData.names);
   // Four commands and one signal. Without this check two empty lists would compare equal and the
   // test would pass having compared nothing.
   ASSERT_EQ(withNull.names.size(), 5U);
}

TEST_F(FrameTest, EveryCallReturnsTheSameDescriptor) {
   auto host = OpenFresh();
   PluginDescriptor *first = host->Entry()(nullptr);
   ASSERT_NE(first, nullptr);
   // Taken before the second load: the descriptor is one static object, and a successful load
   // points its registrations field at a new array.
   GArray *firstRegistrations = first->registrations;
   ASSERT_TRUE(host->Register());
   EXPECT_EQ(host->Descriptor(), first);
   EXPECT_STREQ(first->pluginName, "autoLogon");
   // The host owns both registration arrays; free the first one it got.
   for (guint i = 0; i < firstRegistrations->len; ++i) {
      // The inner arrays go first, since the outer one holds the only pointers to them used here.
      g_array_free(g_array_index(firstRegistrations, RegistrationEntry, i).entries, TRUE);
   }
   g_array_free(firstRegistrations, TRUE);
}

#if defined(_WIN32)
TEST_F(FrameTest, OrdinalOneIsHalvikOnLoad) {
   auto byName = OpenFresh();
   HostService byOrdinal;
   std::string error;
   ASSERT_TRUE(byOrdinal.Open(testsupport::PluginPath(), error, hostservice::EntryLookup::ByOrdinal))
       << error;
   // Both hosts are open at once and raw addresses are compared, not offsets, so the two lookups
   // must reach the same loaded copy.
   EXPECT_EQ(byOrdinal.Entry(), byName->Entry());
   ASSERT_TRUE(byOrdinal.Register());
   ASSERT_TRUE(byName->Register());
   EXPECT_EQ(byOrdinal.Descriptor(), byName->Descriptor());
   EXPECT_EQ(byOrdinal.Tables().commands.size(), 4U);
}
#endif

// Each of HalvikOnLoad's wraps failed in turn, on a freshly loaded binary since its descriptor is
// static.
struct WrapFailure {
   const char *name;
   // Counted from 1. A load stops at the wrap that fails, so this is also the number of wraps it
   // makes.
   uint32_t failingWrap;
   const char *line;
   // Arrays HalvikOnLoad must free, as {row size, row count}, in the order of freeing.
   std::vector<FreedArray> freed;
};

class WrapFailureTest : public FrameTest, public ::testing::WithParamInterface<WrapFailure> {};

TEST_P(WrapFailureTest, ReturnsNullWithOneLineAndFreesWhatItMade) {
   const WrapFailure &failure = GetParam();
   // Learnt before the fault is armed, because it runs a whole load whose own wraps would trigger
   // the fault.
   const uintptr_t descriptorOffset = DescriptorOffset();
   auto host = OpenFresh();
   // Starts over after that load, so the wrap count checked below covers the failing load only.
   HostFault_Reset();
   ASSERT_TRUE(HostFault_Arm("Halvik_WrapArray", failure.failingWrap));
   HostLog_Clear();
   {
      // The watch ends before the host does, so frees made while the host is torn down are not
      // counted.
      testsupport::ArrayFreeWatch watch(host->Library()->Base());
      EXPECT_FALSE(host->Register());
      EXPECT_EQ(watch.Freed(), failure.freed);
   }
   EXPECT_THAT(ReadLog(), ElementsAre(DebugLine(failure.line)));
   EXPECT_EQ(HostCalls_CountOf("Halvik_WrapArray"), failure.failingWrap);

   const auto *descriptor = reinterpret_cast<const PluginDescriptor *>(
       reinterpret_cast<uintptr_t>(host->Library()->Base()) + descriptorOffset);
   EXPECT_STREQ(descriptor->pluginName, "autoLogon");
   // Null, though the name is set: the field is filled only once all three wraps have succeeded.
   EXPECT_EQ(descriptor->registrations, nullptr);
}

TEST_P(WrapFailureTest, KeepsTheEarlierRegistrations) {
   auto host = OpenFresh();
   ASSERT_TRUE(host->Register());
   GArray *earlier = host->Descriptor()->registrations;
   // The fault counts from the arming, not from the load above, so it hits the nth wrap of the
   // second HalvikOnLoad call. That call must return null and leave the first call's array in
   // place for the host that still uses it.
   ASSERT_TRUE(HostFault_Arm("Halvik_WrapArray", GetParam().failingWrap));
   EXPECT_EQ(host->Entry()(nullptr), nullptr);
   EXPECT_EQ(host->Descriptor()->registrations, earlier);
}

// Each row expects the arrays made before the failing wrap, newest first. The first wrap has
// nothing to undo, the second frees the commands {48, 4}, and the third frees the signal {24, 1}
// and then the commands.
INSTANTIATE_TEST_SUITE_P(
    EachWrap, WrapFailureTest,
    ::testing::Values(WrapFailure{.name = "CommandRows",
                                  .failingWrap = 1,
                                  .line = "HalvikOnLoad: Failed to wrap RPC callback array.\n",
                                  .freed = {}},
                      WrapFailure{.name = "SignalRow",
                                  .failingWrap = 2,
                                  .line = "HalvikOnLoad: Failed to wrap signals array.\n",
                                  .freed = {{48, 4}}},
                      WrapFailure{.name = "RegistrationRows",
                                  .failingWrap = 3,
                                  .line = "HalvikOnLoad: Failed to wrap registration array.\n",
                                  .freed = {{24, 1}, {48, 4}}}),
    NameOfRow());

struct CapabilityCase {
   const char *name;
   Bool set;
   bool nullArguments = false; // the signal's source and context
   // The reported value is 0 or 1 whatever number came in: set = 2 and set = -1 both give 1.
   int32_t value;
};

class CapabilitiesTest : public FrameTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilitiesTest, ReportsCapability25) {
   const CapabilityCase &test = GetParam();
   auto host = OpenFresh();
   ASSERT_TRUE(host->Register());
   HostLog_Clear();
   int source = 1;
   int context = 2;
   auto reply = test.nullArguments ? host->EmitCapabilities(test.set)
                                   : host->EmitCapabilities(test.set, &source, &context);
   ASSERT_TRUE(reply.has_value());
   // A null return is a different outcome from no reply, and both must be ruled out before the
   // records are read.
   ASSERT_FALSE(reply->returnedNull);
   EXPECT_EQ(reply->rowSize, 24U);
   ASSERT_EQ(reply->records.size(), 1U);
   const CapabilityRecord &record = reply->records[0];
   EXPECT_EQ(record.kind, 2);
   EXPECT_EQ(record.capabilityName, nullptr);
   EXPECT_EQ(record.capabilityNumber, 25);
   EXPECT_EQ(record.capabilityValue, test.value);
   EXPECT_THAT(ReadLog(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    SignalArguments, CapabilitiesTest,
    ::testing::Values(
        CapabilityCase{.name = "Off", .set = 0, .value = 0},
        CapabilityCase{.name = "On", .set = 1, .value = 1},
        CapabilityCase{.name = "AnyNonzeroIsOn", .set = 2, .value = 1},
        CapabilityCase{.name = "NegativeIsOn", .set = -1, .value = 1},
        CapabilityCase{.name = "OffWithNullArguments", .set = 0, .nullArguments = true, .value = 0},
        CapabilityCase{.name = "OnWithNullArguments", .set = 1, .nullArguments = true, .value = 1}),
    NameOfRow());

TEST_F(FrameTest, CapabilitiesWrapFailureGivesNullAndNoLine) {
   auto host = OpenFresh();
   ASSERT_TRUE(host->Register());
   HostLog_Clear();
   // Armed after Register, whose own wraps would otherwise take the fault; the signal's wrap is
   // then the next one, hence 1. Unlike a failed wrap in HalvikOnLoad, this one shows only as the
   // null return.
   ASSERT_TRUE(HostFault_Arm("Halvik_WrapArray", 1));
   auto reply = host->EmitCapabilities(TRUE);
   ASSERT_TRUE(reply.has_value());
   EXPECT_TRUE(reply->returnedNull);
   EXPECT_THAT(ReadLog(), IsEmpty());
}

TEST_F(FrameTest, AnUnknownCommandGetsTheHostsOwnErrorReply) {
   auto host = OpenFresh();
   ASSERT_TRUE(host->Register());
   // Shares its prefix with the real commands, so matching on the prefix alone would not pass.
   hostservice::CommandReply reply = host->Dispatch("ghi.guest.autologon.unknown", {});
   EXPECT_EQ(reply.form, hostservice::ReplyForm::Unknown);
   EXPECT_EQ(reply.result, FALSE);
   EXPECT_THAT(reply.violations, IsEmpty());
}

} // namespace
