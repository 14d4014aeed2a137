// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// HKEY_LOCAL_MACHINE redirected, for the owner's lifetime, to a scratch key under
// HKEY_CURRENT_USER, so that a Windows test program writes Winlogon values of its own and the
// machine's settings stay untouched. The redirection is the process's: one owner at a time.
#pragma once

#include <windows.h>

namespace testsupport {

class ScratchLocalMachine {
public:
   // Creates HKEY_CURRENT_USER\`path` and points HKEY_LOCAL_MACHINE at it.
   explicit ScratchLocalMachine(const wchar_t *path);
   // Undoes the redirection and deletes the scratch key with all below it.
   ~ScratchLocalMachine();
   ScratchLocalMachine(const ScratchLocalMachine &) = delete;
   ScratchLocalMachine &operator=(const ScratchLocalMachine &) = delete;

   // Whether the scratch key was made and HKEY_LOCAL_MACHINE points at it.
   bool Redirected() const { return redirected_; }
   // Deletes everything below the scratch key, then, when asked, makes the Winlogon key again;
   // false when that key cannot be made.
   bool Empty(bool winlogonKey = true);

private:
   const wchar_t *path_;
   HKEY scratch_ = nullptr;
   bool redirected_ = false;
};

} // namespace testsupport
