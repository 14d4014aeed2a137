// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The registry: a tree of keys under HKEY_LOCAL_MACHINE, the open key handles and the checks the
// five registry calls make, journaled. Thread-safe; the journal's hooks run before
// the lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/lock.h"
#include "win32/control.h"
#include "win32/journal.h"
#include "win32/win32.h"

namespace win32 {

class Registry {
public:
   explicit Registry(CallJournal &journal);
   Registry(const Registry &) = delete;
   Registry &operator=(const Registry &) = delete;

   // The calls with their Windows contracts (see control.h for the choices made).
   LONG OpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept;
   LONG QueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD size) noexcept;
   LONG SetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                   DWORD size) noexcept;
   LONG DeleteValue(HKEY key, LPCWSTR valueName) noexcept;
   LONG CloseKey(HKEY key) noexcept;

   // Direct access, not journaled; a malformed path throws std::invalid_argument.
   void CreateKey(const std::string &path);
   void PutValue(const std::string &path, const std::string &name, uint32_t type, std::vector<uint8_t> bytes);
   std::optional<RegValue> GetValue(const std::string &path, const std::string &name) const;

   std::string Save() const;
   bool Load(const std::string &text, std::string *error);

   size_t OpenHandles() const;
   // Only the empty root; open handles die, their values are never handed out again.
   void Reset();

private:
   struct Value {
      std::u16string name; // as first stored
      uint32_t type = 0;
      std::vector<uint8_t> bytes;
   };

   struct Key {
      std::u16string name;
      std::map<std::u16string, std::shared_ptr<Key>> children; // by folded name
      std::map<std::u16string, Value> values;                  // by folded name
   };

   struct OpenKey {
      std::shared_ptr<Key> key;
      std::string path; // UTF-8, stored case
      REGSAM granted = 0;
   };

   // Names a call on `key` in its entry: the handle, the value and the key's path while it is open.
   void Begin(JournalEntry &entry, HKEY key, LPCWSTR valueName) const;

   // Everything below expects lock_ held.
   const OpenKey *Resolve(HKEY key) const;
   LONG Open(HKEY key, const std::u16string &subKey, DWORD options, REGSAM desired, PHKEY result,
             JournalEntry &entry);
   std::shared_ptr<Key> Find(const std::vector<std::u16string> &path) const;
   std::shared_ptr<Key> Create(const std::vector<std::u16string> &path);
   void Remove(const std::vector<std::u16string> &path);
   static void SetIn(Key &key, const std::u16string &name, uint32_t type, std::vector<uint8_t> bytes);

   CallJournal &journal_;
   mutable standin::Lock lock_;
   OpenKey root_; // HKEY_LOCAL_MACHINE
   std::unordered_map<uintptr_t, OpenKey> handles_;
   uintptr_t nextHandle_ = 0x10000; // apart from the LSA store's handle values
};

} // namespace win32
