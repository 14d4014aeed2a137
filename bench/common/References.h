// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// What each command must do and nothing more: its Win32 calls in the plug-in's order with the
// plug-in's arguments, from texts already in UTF-16. Divided into a command's cost, it gives the
// plug-in's overhead. Each reference reports how its calls ended, to be set beside the reply.
#pragma once

#include <cstdint>
#include <string>

#include "Win32.h"

namespace bench {

struct ReferenceOutcome {
   bool registryOk = false; // every registry call did what the command needs
   int64_t lsaStatus = 0;   // the NTSTATUS of LsaStorePrivateData; 0 when there was none
};

// The set's texts, converted once: converting them is part of the plug-in's work.
struct SetTexts {
   WString domain;
   WString user;
   WString password;   // no terminator in what LSA gets
   WString secretName; // mutable, as LSA_UNICODE_STRING wants
};

SetTexts MakeSetTexts(const std::string &domain, const std::string &user, const std::string &password);

// RegOpenKeyExW(HKLM, Winlogon, KEY_QUERY_VALUE), the size query, the read, RegCloseKey: for
// AutoAdminLogon, then again for DefaultUserName.
ReferenceOutcome ReferenceQuery();

// The same reads with the key opened once for both: what query's second open and close cost.
ReferenceOutcome ReferenceQueryOneOpen();

// RegOpenKeyExW(KEY_READ | KEY_WRITE), three RegSetValueExW, two RegDeleteValueW, LsaOpenPolicy,
// LsaStorePrivateData, LsaClose, RegCloseKey.
ReferenceOutcome ReferenceSet(SetTexts &texts);

// RegOpenKeyExW(KEY_READ | KEY_WRITE), one RegSetValueExW, LsaOpenPolicy, LsaStorePrivateData
// with no data, LsaClose, RegCloseKey.
ReferenceOutcome ReferenceClear(SetTexts &texts);

// No Win32 at all: the host library's growable stream with the reply's three words, 12 bytes.
bool ReferenceRequirements();

} // namespace bench
