// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonPlugin.h"

#include "AutologonCommands.h"
#include "halvik/hostlib.h"

namespace {

// Registers four RPC commands and one capability signal with the host. HalvikOnLoad builds the
// tables bottom up: the command and signal rows are wrapped first, then the two registration rows
// that point at them, and last the static descriptor receives the outer array. A failure at any
// step returns null and leaves the descriptor unchanged. The signal callback AutologonCapabilities
// builds a new one-record array on each call and keeps no state.
constexpr int32_t kCapabilityKind = 2;
constexpr int32_t kCapabilityNumber = 25;

// The length comes from the array type, so adding a row changes the count passed to the host; the
// four commands give 4.
template <typename Row, uint32_t N>
constexpr uint32_t Count(const Row (&)[N]) {
   return N;
}

// The plug-in's only static state; registrations is set once, by a successful HalvikOnLoad.
PluginDescriptor gDescriptor = {"autoLogon", nullptr, {}};

} // namespace

extern "C" PluginDescriptor *HalvikOnLoad(void * /*hostContext*/) {
   RpcCommandEntry commands[] = {
       {"ghi.guest.autologon.requirements", AutologonGetRequirements, {}},
       {"ghi.guest.autologon.set", AutologonSet, {}},
       {"ghi.guest.autologon.query", AutologonQuery, {}},
       {"ghi.guest.autologon.clear", AutologonClear, {}},
   };
   SignalHookEntry signals[] = {
       {"hvk_capabilities", AutologonCapabilities, nullptr},
   };
   RegistrationEntry registrations[] = {
       {REGISTRATION_RPC_COMMANDS, nullptr},
       {REGISTRATION_SIGNALS, nullptr},
   };

   GArray *commandArray = Halvik_WrapArray(commands, sizeof(RpcCommandEntry), Count(commands));
   if (commandArray == nullptr) {
      Debug("%s: Failed to wrap RPC callback array.\n", "HalvikOnLoad");
      return nullptr;
   }
   GArray *signalArray = Halvik_WrapArray(signals, sizeof(SignalHookEntry), Count(signals));
   if (signalArray == nullptr) {
      Debug("%s: Failed to wrap signals array.\n", "HalvikOnLoad");
      // TRUE frees the element storage along with the array. Each later failure has to release
      // every array wrapped before it, as no descriptor refers to them yet.
      g_array_free(commandArray, TRUE);
      return nullptr;
   }
   // The indexes follow the order of the rows above: 0 is the RPC commands, 1 the signals.
   // Reordering those rows means changing these too.
   registrations[0].entries = commandArray;
   registrations[1].entries = signalArray;
   GArray *registrationArray =
       Halvik_WrapArray(registrations, sizeof(RegistrationEntry), Count(registrations));
   if (registrationArray == nullptr) {
      Debug("%s: Failed to wrap registration array.\n", "HalvikOnLoad");
      g_array_free(signalArray, TRUE);
      g_array_free(commandArray, TRUE);
      return nullptr;
   }
   gDescriptor.registrations = registrationArray;
   return &gDescriptor;
}

GArray *AutologonCapabilities(void * /*source*/, void * /*context*/, Bool set, void * /*pluginData*/) {
   CapabilityRecord record = {};
   record.kind = kCapabilityKind;
   record.capabilityName = nullptr;
   record.capabilityNumber = kCapabilityNumber;
   // Any nonzero value is reported as 1, so a set of 5 gives 1 as well.
   record.capabilityValue = set != 0 ? 1 : 0;
   return Halvik_WrapArray(&record, sizeof(record), 1);
}
