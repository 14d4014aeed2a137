// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "ScratchLocalMachine.h"

#include <standin/winlogon.h>

namespace testsupport {

ScratchLocalMachine::ScratchLocalMachine(const wchar_t *path) : path_(path) {
   // The override applies to this process only, and is tried only once the scratch key is open.
   redirected_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_,
                                 nullptr) == ERROR_SUCCESS &&
                 RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_) == ERROR_SUCCESS;
}

ScratchLocalMachine::~ScratchLocalMachine() {
   if (scratch_ != nullptr) {
      // The override is lifted before its target goes away. The tree is emptied next, because
      // RegDeleteKeyW cannot delete a key that still has subkeys.
      RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
      RegDeleteTreeW(scratch_, nullptr);
      RegCloseKey(scratch_);
      RegDeleteKeyW(HKEY_CURRENT_USER, path_);
   }
}

bool ScratchLocalMachine::Empty(bool winlogonKey) {
   // Clears the values and subkeys but keeps the scratch key itself, so the handle and the
   // override stay usable.
   RegDeleteTreeW(scratch_, nullptr);
   if (!winlogonKey) {
      return true;
   }
   HKEY key = nullptr;
   if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, standin::kWinlogonSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS) {
      return false;
   }
   RegCloseKey(key);
   return true;
}

} // namespace testsupport
