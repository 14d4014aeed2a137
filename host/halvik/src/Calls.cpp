// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Calls.h"

#include <string.h>

#include <new>
#include <vector>

#include "halvik/control.h"
#include "standin/lock.h"
#include "standin/nthcall.h"

namespace halvik {
namespace {

// Records calls to the host's functions and decides which of them are made to fail. Exported
// functions come in through EnterCall, which writes the journal and then asks the fault counter;
// stream operations come in through StreamRefuses and reach the fault counter alone. The extern
// "C" functions arm a fault by name, read the journal back and clear both. They share one State,
// and a table indexed by HostFunction turns names into enum values and back.
constexpr size_t kFunctionCount = static_cast<size_t>(HostFunction::Count);

struct FunctionInfo {
   const char *name;
   bool journaled;
   bool faultable;
};

// Indexed by HostFunction.
constexpr FunctionInfo kFunctions[] = {
    {"Debug", true, false},
    {"Log", true, false},
    {"RpcChannel_SetRetVals", true, true},
    {"Halvik_WrapArray", true, true},
    {"Unicode_GetAllocBytes", true, true},
    {"Unicode_AllocWithLength", true, true},
    {"DynXdr_Create", true, true},
    {"DynXdr_Get", true, true},
    {"DynXdr_Destroy", true, false},
    {"xdrmem_create", true, false},
    {"xdr_enum", true, true},
    {"xdr_bool", true, true},
    {"xdr_string", true, true},
    {"xdr_pointer", true, true},
    {"xdr_free", true, false},
    {"x_getlong", false, true},
    {"x_putlong", false, true},
    {"x_getbytes", false, true},
    {"x_putbytes", false, true},
};
// Checks the number of entries, not their order: two swapped rows would still compile, and the
// journal would then report the wrong names.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == kFunctionCount, "one entry per HostFunction");

// Every host function fails with its zero, a null pointer or FALSE, so a fault needs no other code.
constexpr int64_t kFails = 0;

struct State {
   standin::Lock lock; // of the journal
   std::vector<HostFunction> journal;
   uint32_t journaledCalls[kFunctionCount] = {};
   standin::NthCall<HostFunction> faults;
};

State &TheState() noexcept {
   static State state;
   return state;
}

// Sets *index only on a match, so callers test the returned pointer before they use the index.
const FunctionInfo *Find(const char *name, size_t *index) noexcept {
   if (name == nullptr) {
      return nullptr;
   }
   for (size_t i = 0; i < kFunctionCount; ++i) {
      if (strcmp(kFunctions[i].name, name) == 0) {
         *index = i;
         return &kFunctions[i];
      }
   }
   return nullptr;
}

} // namespace

bool EnterCall(HostFunction function) noexcept {
   State &state = TheState();
   {
      standin::Hold hold(state.lock);
      try {
         // The append comes before the increment because only the append can throw; a lost entry
         // then leaves the count alone too, and both keep telling the same story.
         state.journal.push_back(function);
         ++state.journaledCalls[static_cast<size_t>(function)];
      } catch (const std::bad_alloc &) {
         // The call itself goes ahead; only its journal entry is lost.
      }
   }
   // Runs after the journal's lock is released and even when the entry was lost, so a call that is
   // about to fail is journaled as well.
   return state.faults.Count(function).has_value();
}

bool StreamRefuses(HostFunction operation) noexcept {
   return TheState().faults.Count(operation).has_value();
}

} // namespace halvik

extern "C" {

Bool HostFault_Arm(const char *function, uint32_t nth) {
   size_t index = 0;
   const halvik::FunctionInfo *info = halvik::Find(function, &index);
   if (info == nullptr || !info->faultable) {
      return FALSE;
   }
   try {
      // The cast relies on the table following the order of HostFunction.
      return halvik::TheState().faults.Arm(static_cast<halvik::HostFunction>(index), nth, halvik::kFails)
                 ? TRUE
                 : FALSE;
   } catch (const std::bad_alloc &) {
      return FALSE;
   }
}

void HostFault_Reset(void) {
   halvik::State &state = halvik::TheState();
   state.faults.Reset();
   standin::Hold hold(state.lock);
   // Swapping with an empty vector gives the journal's memory back; clear() would keep its
   // capacity.
   std::vector<halvik::HostFunction>().swap(state.journal);
   for (uint32_t &count : state.journaledCalls) {
      count = 0;
   }
}

size_t HostCalls_Count(void) {
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   return state.journal.size();
}

const char *HostCalls_Get(size_t index) {
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   if (index >= state.journal.size()) {
      return nullptr;
   }
   // The name lives in the constant table, so the pointer outlasts a later HostFault_Reset.
   return halvik::kFunctions[static_cast<size_t>(state.journal[index])].name;
}

uint32_t HostCalls_CountOf(const char *function) {
   size_t index = 0;
   const halvik::FunctionInfo *info = halvik::Find(function, &index);
   // A stream operation such as x_putlong gets 0 here however often it ran, as does an unknown
   // name.
   if (info == nullptr || !info->journaled) {
      return 0;
   }
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   return state.journaledCalls[index];
}

} // extern "C"
