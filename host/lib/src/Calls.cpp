/*
 * Records which host functions were called and decides which calls have to fail. A host function
 * reports itself through EnterCall, or through StreamRefuses for the stream operations that stay
 * out of the journal, and a true result tells it to fail. HostFault_Arm plans such failures by
 * name, and the HostCalls functions read the journal back. All of them share one State, whose lock
 * is held for every access, and HostFault_Reset returns it to its initial condition.
 */
#include "Calls.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "halvikstub/control.h"
#include "standin/lock.h"

namespace halvik {
namespace {

constexpr size_t kFunctionCount = static_cast<size_t>(HostFunction::Count);

// The name is the key for arming and queries. Only a journaled function has a count to query, and
// only a faultable one can be armed.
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
    {"x_inline", false, true},
};
// This checks the number of entries, not their order; a new HostFunction needs its row at the
// matching position.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == kFunctionCount, "one entry per HostFunction");

struct State {
   standin::Lock lock;
   std::vector<HostFunction> journal;
   uint32_t journaledCalls[kFunctionCount] = {};
   // Calls since the last reset, journaled or not, and the call numbers that must fail.
   uint64_t calls[kFunctionCount] = {};
   // Absolute call numbers, not distances from now, so they need no update as calls go by.
   std::vector<uint64_t> armed[kFunctionCount];
};

// Built on first use, so it also works for calls made while other globals are being initialised.
State &TheState() noexcept {
   static State state;
   return state;
}

// Writes *index only when the name matches exactly.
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

// Counts one call; the caller holds the lock.
bool CountCall(State &state, size_t index) noexcept {
   // Numbers start at 1. After two calls, arming with nth 1 stores 3; the next call becomes number
   // 3, fires and drops the entry, so call 4 passes. Equal entries go together and cause one
   // failure.
   const uint64_t number = ++state.calls[index];
   std::vector<uint64_t> &armed = state.armed[index];
   const auto firing = std::remove(armed.begin(), armed.end(), number);
   const bool fires = firing != armed.end();
   armed.erase(firing, armed.end());
   return fires;
}

} // namespace

bool EnterCall(HostFunction function) noexcept {
   const size_t index = static_cast<size_t>(function);
   State &state = TheState();
   standin::Hold hold(state.lock);
   try {
      // The push comes first because it alone can throw; the journal and its counter then stay in
      // step.
      state.journal.push_back(function);
      ++state.journaledCalls[index];
   } catch (const std::bad_alloc &) {
      // The call itself goes ahead; only its journal entry is lost.
   }
   return CountCall(state, index);
}

bool StreamRefuses(HostFunction operation) noexcept {
   State &state = TheState();
   standin::Hold hold(state.lock);
   return CountCall(state, static_cast<size_t>(operation));
}

} // namespace halvik

extern "C" {

Bool HostFault_Arm(const char *function, uint32_t nth) {
   size_t index = 0;
   const halvik::FunctionInfo *info = halvik::Find(function, &index);
   // An nth of 0 would name a call already made, which could never fire.
   if (info == nullptr || !info->faultable || nth == 0) {
      return FALSE;
   }
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   try {
      state.armed[index].push_back(state.calls[index] + nth);
   } catch (const std::bad_alloc &) {
      return FALSE;
   }
   return TRUE;
}

void HostFault_Reset(void) {
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   // Swapping with an empty vector also releases the memory, which clear() would keep.
   std::vector<halvik::HostFunction>().swap(state.journal);
   for (size_t i = 0; i < halvik::kFunctionCount; ++i) {
      state.journaledCalls[i] = 0;
      state.calls[i] = 0;
      state.armed[i].clear();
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
   // The name is a string literal, so it stays valid after the lock is released and after a reset.
   return halvik::kFunctions[static_cast<size_t>(state.journal[index])].name;
}

uint32_t HostCalls_CountOf(const char *function) {
   size_t index = 0;
   const halvik::FunctionInfo *info = halvik::Find(function, &index);
   // Stream operations give 0 here even though their calls are counted for faults.
   if (info == nullptr || !info->journaled) {
      return 0;
   }
   halvik::State &state = halvik::TheState();
   standin::Hold hold(state.lock);
   return state.journaledCalls[index];
}

} // extern "C"
