// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "State.h"

namespace win32 {

namespace {

// Made while the library loads, before a program or a plug-in linked to it can call in.
State gState;

} // namespace

State &TheState() noexcept {
   return gState;
}

} // namespace win32
