// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "win32/journal.h"

#include <stdexcept>
#include <utility>

namespace win32 {

namespace {

// Records calls and decides, before each one runs, which hooks and injected faults are due. Arming
// checks the name against this table and the count against zero; Enter then counts the calls by
// function name. The entries have their own lock, held just while the list is touched, so no hook
// runs under it.
const char *const kFunctions[] = {
    "RegOpenKeyExW", "RegQueryValueExW", "RegSetValueExW",      "RegDeleteValueW",
    "RegCloseKey",   "LsaOpenPolicy",    "LsaStorePrivateData", "LsaClose",
};

std::string Hex(uint64_t value) {
   static const char kDigits[] = "0123456789ABCDEF";
   std::string digits;
   // Tests after the first digit, so 0 gives "0x0"; 0x22 gives "2", then "22" in front order.
   do {
      digits.insert(digits.begin(), kDigits[value & 0xF]);
      value >>= 4;
   } while (value != 0);
   return "0x" + digits;
}

bool IsJournaledFunction(const std::string &function) {
   for (const char *known : kFunctions) {
      if (function == known) {
         return true;
      }
   }
   return false;
}

void CheckArming(const std::string &function, uint32_t nth) {
   if (nth == 0) {
      throw std::invalid_argument("nth counts from 1 (the next call)");
   }
   if (!IsJournaledFunction(function)) {
      throw std::invalid_argument("not a function of the subset: " + function);
   }
}

} // namespace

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

void CallJournal::FailCall(const std::string &function, uint32_t nth, int64_t code) {
   CheckArming(function, nth);
   // Going through uint32_t keeps the low 32 bits: 0xC0000022 arrives as a positive int64_t and
   // becomes the negative NTSTATUS with the same bits.
   faults_.Arm(function, nth, static_cast<int32_t>(static_cast<uint32_t>(code)));
}

void CallJournal::BeforeCall(const std::string &function, uint32_t nth, Hook hook) {
   CheckArming(function, nth);
   if (!hook) {
      throw std::invalid_argument("empty hook");
   }
   hooks_.Arm(function, nth, std::move(hook));
}

std::optional<int32_t> CallJournal::Enter(const char *function) {
   std::vector<Hook> due;
   hooks_.CountAll(function, due);
   // Counted before any hook runs, so a hook that throws cannot leave the fault armed for a later
   // call.
   const std::optional<int32_t> fault = faults_.Count(function);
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
   // Returns a copy made under the lock, so the caller can walk it while other calls append.
   return entries_;
}

void CallJournal::Clear() {
   standin::Hold hold(lock_);
   entries_.clear();
}

void CallJournal::Reset() {
   faults_.Reset();
   hooks_.Reset();
   // Clear takes the lock itself, so Reset must not hold it here.
   Clear();
}

} // namespace win32
