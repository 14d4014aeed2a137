// The call journal with its fault injection and hooks. Free of Win32 types, so that a Windows
// test program can use it with the LSA store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/lock.h"
#include "standin/nthcall.h"

// The entries are part of the control API (control.h's Journal() returns them), which the native
// subset exports.
#if !defined(_WIN32) && defined(WIN32SUBSET_BUILDING_LIBRARY)
#define WIN32SUBSET_CONTROL_API __attribute__((visibility("default")))
#else
#define WIN32SUBSET_CONTROL_API
#endif

namespace win32subset {

/* One call of RegOpenKeyExW, RegQueryValueExW, RegSetValueExW, RegDeleteValueW, RegCloseKey,
 * LsaOpenPolicy, LsaStorePrivateData or LsaClose. Never holds value or secret data. */
struct WIN32SUBSET_CONTROL_API JournalEntry {
   std::string function;
   std::string path;    /* registry: full path of the key opened or worked on; "" when unknown */
   std::string name;    /* value or secret name, UTF-8; "" for the default value */
   uint32_t access = 0; /* requested access of an open */
   uint64_t handle = 0; /* the handle opened, used or closed */
   int64_t result = 0;  /* the LONG or NTSTATUS returned, as uint32 */
   std::string detail;  /* sizes and types, "delete", "injected", ... */

   std::string ToString() const;
};

// True for the eight functions the journal knows.
bool IsJournaledFunction(const std::string &function);

class CallJournal {
public:
   using Hook = std::function<void()>;

   // Both throw std::invalid_argument for nth 0 or an unknown function.
   void FailCall(const std::string &function, uint32_t nth, int64_t code);
   void BeforeCall(const std::string &function, uint32_t nth, Hook hook);
   // The nth LsaOpenPolicy opens as usual but answers `status`; throws for nth 0.
   void AnswerOpenPolicy(uint32_t nth, int64_t status);

   // Counts one call of `function`, runs the hooks now due (without a lock, so they may call
   // back into the subset) and returns the code to inject when a fault is due; a status to
   // answer in place of success, when one is due, goes to `answer`. A hook's exception
   // propagates after the due faults and hooks are used up.
   std::optional<int32_t> Enter(const char *function, std::optional<int32_t> *answer = nullptr);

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
   standin::NthCall<std::string, int32_t> answers_; // statuses the call answers after its work
};

// A journal entry under construction that is appended exactly once, also when the call fails
// with an exception part way (then with the no-memory code it returns). `appended` lets the
// normal path append under the store's own lock, so that the journal order matches the order in
// which the calls took effect.
struct CallRecord {
   JournalEntry entry;
   bool appended = false;

   void AppendTo(CallJournal &journal, int32_t result) {
      entry.result = static_cast<int64_t>(static_cast<uint32_t>(result));
      journal.Append(entry);
      appended = true;
   }

   // The ending of a call that ran out of memory (or whose hook threw): it still leaves its
   // entry when it can, and returns `noMemory`, the caller's own code for it.
   int32_t OutOfMemory(CallJournal &journal, int32_t noMemory) noexcept {
      if (!appended) {
         try {
            entry.detail = "out of memory";
            AppendTo(journal, noMemory);
         } catch (...) {
         }
      }
      return noMemory;
   }
};

} // namespace win32subset
