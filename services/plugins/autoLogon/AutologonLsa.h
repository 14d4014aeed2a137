// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The LSA private-data secret "DefaultPassword": open the local policy, store the secret,
// remove it. The operations log their failures through Debug and return plain results; the
// reply stays with the command.
#pragma once

#include <cstddef>
#include <new>

#include "AutologonSecret.h"
#include "Win32.h"

// Owns a counted LSA_UNICODE_STRING and its characters (no terminator). Building it allocates
// and may throw std::bad_alloc; the characters are wiped before they are freed, since a holder
// may carry the password.
class LsaString {
public:
   // From a NUL-terminated text; null gives the empty holder, which has no record.
   explicit LsaString(const WCHAR *text);
   // From a wide string, all of its characters.
   explicit LsaString(const SecretWString &text);
   ~LsaString();
   LsaString(const LsaString &) = delete;
   LsaString &operator=(const LsaString &) = delete;

   // Null for the empty holder. Length = MaximumLength = 2 x the character count, and a null
   // Buffer for no characters.
   PLSA_UNICODE_STRING Record() const { return record; }

private:
   void Build(const WCHAR *units, size_t count);

   WCHAR *buffer = nullptr;
   bool owned = false;
   PLSA_UNICODE_STRING record = nullptr;
};

// Closes a handle at the end of its scope, unless dismissed.
class HandleGuard {
public:
   using ReleaseFn = decltype(&LsaClose);

   HandleGuard(ReleaseFn release, LSA_HANDLE guarded) : releaseFn(release), handle(guarded) {}
   ~HandleGuard() {
      if (!dismissed) {
         releaseFn(handle);
      }
   }
   HandleGuard(const HandleGuard &) = delete;
   HandleGuard &operator=(const HandleGuard &) = delete;

private:
   bool dismissed = false;
   ReleaseFn releaseFn;
   LSA_HANDLE handle;
};

// The local policy, or null after two Debug lines.
[[nodiscard]] LSA_HANDLE AutologonOpenLsaPolicy(ACCESS_MASK access);

// True when the secret now holds the password's code units.
[[nodiscard]] bool AutologonUpdateDefaultPassword(LSA_HANDLE policy, const SecretWString &password);

// True when no secret is left, also when there was none.
[[nodiscard]] bool AutologonRemoveDefaultPassword(LSA_HANDLE policy);

// The LSA step of set and clear: opens the local policy for POLICY_CREATE_SECRET, runs `step`
// with its handle under a HandleGuard, which closes it before this returns. False when no handle
// came back, the step failed or it ran out of memory.
template <typename Step>
[[nodiscard]] bool AutologonWithLsaPolicy(Step step) {
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   if (policy == nullptr) {
      return false;
   }
   HandleGuard guard(LsaClose, policy);
   try {
      return step(policy);
   } catch (const std::bad_alloc &) {
      return false;
   }
}
