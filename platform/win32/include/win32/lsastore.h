// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The LSA private-data store: policy handles, secrets and the checks LsaOpenPolicy,
// LsaStorePrivateData and LsaClose make, journaled. Compiles natively against the subset and
// under _WIN32 against Windows' headers, so a Windows test program can route a DLL's LSA imports
// here. Thread-safe; secrets never reach the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/lock.h"
#include "standin/nthcall.h"
#include "win32/journal.h"

// The Win32 types the store is written against: Windows' own headers under _WIN32, the subset's
// elsewhere. Only types: the store keeps its own status constants, since Windows spreads them over
// headers that clash when combined.
#ifdef _WIN32
#include <windows.h>

#include <ntsecapi.h>
#else
#include "win32/win32.h"
#endif

namespace win32 {

class LsaStore {
public:
   explicit LsaStore(CallJournal &journal) : journal_(journal) {}
   LsaStore(const LsaStore &) = delete;
   LsaStore &operator=(const LsaStore &) = delete;

   // The three calls with their Windows contracts (see control.h for the choices made).
   NTSTATUS OpenPolicy(PLSA_UNICODE_STRING systemName, PLSA_OBJECT_ATTRIBUTES objectAttributes,
                       ACCESS_MASK desiredAccess, PLSA_HANDLE policyHandle) noexcept;
   NTSTATUS StorePrivateData(LSA_HANDLE policyHandle, PLSA_UNICODE_STRING keyName,
                             PLSA_UNICODE_STRING privateData) noexcept;
   NTSTATUS Close(LSA_HANDLE objectHandle) noexcept;

   // The nth OpenPolicy from now opens as usual but answers `status` (see control.h); throws
   // std::invalid_argument for nth 0.
   void AnswerOpenPolicy(uint32_t nth, int64_t status);

   // Direct access, not journaled. Names are UTF-8; an empty or invalid one throws
   // std::invalid_argument.
   void SetSecret(const std::string &name, std::vector<uint8_t> bytes);
   std::optional<std::vector<uint8_t>> GetSecret(const std::string &name) const;

   size_t OpenHandles() const;
   // No secrets, no handles, no answers armed; handle values are still never reused.
   void Reset();

private:
   static std::u16string NameFromUtf8(const std::string &name);

   CallJournal &journal_;
   mutable standin::Lock lock_;
   std::map<std::u16string, std::vector<uint8_t>> secrets_; // by folded name
   std::unordered_map<uintptr_t, ACCESS_MASK> handles_;     // granted access by handle
   uintptr_t nextHandle_ = 0x4C5A0000;                      // apart from the registry's handle values
   standin::NthCall<std::string, int32_t> answers_;         // of LsaOpenPolicy, in place of success
};

} // namespace win32
