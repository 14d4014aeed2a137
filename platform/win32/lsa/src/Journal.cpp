/*
 * Keeps a record of calls and lets a test make a chosen later call fail or run code first.
 * FailCall and BeforeCall queue their requests through Arm, Enter counts them down as calls come
 * in, and Append stores the finished record of a call. One lock guards both the records and the
 * queue, but hooks run and are destroyed outside it because they may call back in.
 */
#include "win32subset/journal.h"

#include <stdexcept>
#include <utility>

namespace win32subset {

namespace {

const char *const kFunctions[] = {
    "RegOpenKeyExW", "RegQueryValueExW", "RegSetValueExW",      "RegDeleteValueW",
    "RegCloseKey",   "LsaOpenPolicy",    "LsaStorePrivateData", "LsaClose",
};

std::string Hex(uint64_t value) {
   static const char kDigits[] = "0123456789ABCDEF";
   std::string digits;
   // The body runs at least once, so 0 gives "0x0". Digits go in at the front: 0x1F yields F, then
   // 1 before it.
   do {
      digits.insert(digits.begin(), kDigits[value & 0xF]);
      value >>= 4;
   } while (value != 0);
   return "0x" + digits;
}

} // namespace

bool IsJournaledFunction(const std::string &function) {
   for (const char *known : kFunctions) {
      if (function == known) {
         return true;
      }
   }
   return false;
}

std::string JournalEntry::ToString() const {
   std::string out = function;
   if (!path.empty()) {
      out += " " + path;
   }
   if (!name.empty()) {
      out += " \"" + name + "\"";
   }
   if (access != 0) {
      out += " access=" + Hex(access);
   }
   if (handle != 0) {
      out += " handle=" + Hex(handle);
   }
   // Win32 errors read best in decimal, NTSTATUS values in hex.
   out += " -> " +
          (result >= 0 && result < 0x10000 ? std::to_string(result) : Hex(static_cast<uint64_t>(result)));
   if (!detail.empty()) {
      out += " (" + detail + ")";
   }
   return out;
}

void CallJournal::Arm(Armed armed) {
   if (armed.remaining == 0) {
      throw std::invalid_argument("nth counts from 1 (the next call)");
   }
   if (!IsJournaledFunction(armed.function)) {
      throw std::invalid_argument("not a function of the subset: " + armed.function);
   }
   standin::Hold hold(lock_);
   armed_.push_back(std::move(armed));
}

void CallJournal::FailCall(const std::string &function, uint32_t nth, int64_t code) {
   Armed armed;
   armed.function = function;
   armed.remaining = nth;
   armed.code = static_cast<int32_t>(static_cast<uint32_t>(code));
   Arm(std::move(armed));
}

void CallJournal::BeforeCall(const std::string &function, uint32_t nth, Hook hook) {
   // Enter tells a hook from a fault by whether `hook` is set, so an empty one would be taken for
   // a fault.
   if (!hook) {
      throw std::invalid_argument("empty hook");
   }
   Armed armed;
   armed.function = function;
   armed.remaining = nth;
   armed.hook = std::move(hook);
   Arm(std::move(armed));
}

std::optional<int32_t> CallJournal::Enter(const char *function) {
   std::vector<Hook> due;
   std::optional<int32_t> fault;
   {
      standin::Hold hold(lock_);
      for (auto it = armed_.begin(); it != armed_.end();) {
         // Only entries for this function are counted down, as the name is tested first. Arm
         // refuses 0, so the count cannot wrap; an entry armed with 2 outlasts one call and is due
         // on the second.
         if (it->function != function || --it->remaining != 0) {
            ++it;
            continue;
         }
         if (it->hook) {
            due.push_back(std::move(it->hook));
         } else if (!fault) {
            fault = it->code;
         }
         // Removed even when its code is not used: of two faults due on the same call, the first
         // armed wins and both are spent.
         it = armed_.erase(it);
      }
   }
   // Hooks run in the order they were armed; when one throws, the later ones are skipped.
   for (Hook &hook : due) {
      hook();
   }
   return fault;
}

void CallJournal::Append(JournalEntry entry) {
   standin::Hold hold(lock_);
   entries_.push_back(std::move(entry));
}

std::vector<JournalEntry> CallJournal::Entries() const {
   standin::Hold hold(lock_);
   return entries_;
}

void CallJournal::Clear() {
   standin::Hold hold(lock_);
   entries_.clear();
}

void CallJournal::Reset() {
   std::vector<Armed> armed;
   {
      standin::Hold hold(lock_);
      entries_.clear();
      armed.swap(armed_);
   }
   // Hooks may own objects whose destructors call back in; drop them without the lock.
}

} // namespace win32subset
