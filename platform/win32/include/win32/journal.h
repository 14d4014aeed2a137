// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The call journal with its fault injection and hooks. Free of Win32 types, so that a Windows
// test program can use it with the LSA store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/lock.h"
#include "standin/nthcall.h"

// The entries are part of the control API (control.h's Journal() returns them), which the native
// subset exports.
#if !defined(_WIN32) && defined(WIN32_BUILDING_LIBRARY)
#define WIN32_CONTROL_API __attribute__((visibility("default")))
#else
#define WIN32_CONTROL_API
#endif

namespace win32 {

/* One call of RegOpenKeyExW, RegQueryValueExW, RegSetValueExW, RegDeleteValueW, RegCloseKey,
 * LsaOpenPolicy, LsaStorePrivateData or LsaClose. Never holds value or secret data. */
struct WIN32_CONTROL_API JournalEntry {
   std::string function;
   std::string path;    /* registry: full path of the key opened or worked on; "" when unknown */
   std::string name;    /* value or secret name, UTF-8; "" for the default value */
   uint32_t access = 0; /* requested access of an open */
   uint64_t handle = 0; /* the handle opened, used or closed */
   int64_t result = 0;  /* the LONG or NTSTATUS returned, as uint32 */
   std::string detail;  /* sizes and types, "delete", "injected", ... */

   std::string ToString() const;
};

class CallJournal {
public:
   using Hook = std::function<void()>;

   // Both throw std::invalid_argument for nth 0 or an unknown function.
   void FailCall(const std::string &function, uint32_t nth, int64_t code);
   void BeforeCall(const std::string &function, uint32_t nth, Hook hook);

   // Counts one call of `function`, runs the hooks now due (without a lock, so they may call
   // back into the subset) and returns the code to inject when a fault is due. A hook's
   // exception propagates after the due faults and hooks are used up.
   std::optional<int32_t> Enter(const char *function);

   void Append(JournalEntry entry);
   std::vector<JournalEntry> Entries() const;
   // Forgets the entries; faults and hooks stay armed.
   void Clear();
   // Forgets the entries, the faults and the hooks.
   void Reset();

private:
   mutable standin::Lock lock_; // of the entries
   std::vector<JournalEntry> entries_;
   standin::NthCall<std::string, int32_t> faults_;
   standin::NthCall<std::string, Hook> hooks_;
};

// Each of the eight calls around its own checks. `begin` fills the journal entry from the
// call's arguments (and nulls an out handle) before the hooks run; then the hooks and a due
// fault. Under the store's `lock`, `body` makes the call's checks and returns its status, unless
// a fault was due, whose code is returned as it is, with "injected" in the entry. The entry is
// appended under the lock, so that the journal's order is the order in which the calls took
// effect. When anything runs out of memory, or a hook throws, `undo` takes back what the call
// did (it takes the lock itself) and the call returns `noMemory`, journaled when that can be.
template <typename Status, typename Begin, typename Body, typename Undo>
Status JournaledCall(CallJournal &journal, standin::Lock &lock, const char *function, Status noMemory,
                     Begin begin, Body body, Undo undo) noexcept {
   JournalEntry entry;
   try {
      entry.function = function;
      begin(entry);
      const std::optional<int32_t> injected = journal.Enter(function);
      standin::Hold hold(lock);
      Status status = 0;
      if (injected) {
         entry.detail += entry.detail.empty() ? "injected" : "; injected";
         status = *injected;
      } else {
         status = body(entry);
      }
      entry.result = static_cast<int64_t>(static_cast<uint32_t>(status));
      journal.Append(entry);
      return status;
   } catch (...) {
      undo(entry);
      try {
         entry.detail = "out of memory";
         entry.result = static_cast<int64_t>(static_cast<uint32_t>(noMemory));
         journal.Append(std::move(entry));
      } catch (...) {
      }
      return noMemory;
   }
}

// A call with nothing to take back.
template <typename Status, typename Begin, typename Body>
Status JournaledCall(CallJournal &journal, standin::Lock &lock, const char *function, Status noMemory,
                     Begin begin, Body body) noexcept {
   return JournaledCall(journal, lock, function, noMemory, std::move(begin), std::move(body),
                        [](JournalEntry &) noexcept {});
}

} // namespace win32
