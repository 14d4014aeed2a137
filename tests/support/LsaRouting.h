// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A Windows test program's one in-memory LSA policy (the Win32 subset's own, built for Windows),
// and the routing of a plug-in's LSA imports to it: Wine's LSA refuses every store.
#pragma once

#include <memory>
#include <vector>

#include <win32/journal.h>
#include <win32/lsastore.h>

#include "ImportPatch.h"

namespace testsupport {

// The process's in-memory policy and the journal it writes each call to.
win32::LsaStore &InMemoryLsa();
win32::CallJournal &InMemoryLsaJournal();

// Called after each routed call with that call's journal entry.
using LsaObserver = void (*)(const win32::JournalEntry &entry);

// Points the plug-in's LsaOpenPolicy, LsaStorePrivateData and LsaClose imports at InMemoryLsa()
// for as long as the patches added to `patches` live. Returns the first of them the plug-in does
// not import, or nullptr when all three are routed.
const char *RouteLsaImports(const void *pluginBase, std::vector<std::unique_ptr<ImportPatch>> &patches,
                            LsaObserver observer = nullptr);

} // namespace testsupport
