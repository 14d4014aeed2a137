// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The one process-wide instance of the subset behind the exported functions.
#pragma once

#include "Registry.h"
#include "win32/journal.h"
#include "win32/lsastore.h"

namespace win32 {

struct State {
   CallJournal journal;
   Registry registry{journal};
   LsaStore lsa{journal};
};

// Made when the library loads, so the exported functions never find it still to be made.
State &TheState() noexcept;

} // namespace win32
