// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The query command's two readers. Each opens the Winlogon key for reading on its own and
// closes it before it returns; neither logs anything beyond RegistryKey's own lines.
#pragma once

#include "Win32.h"

// True only when "AutoAdminLogon" reads as exactly "1".
bool AutologonIsEnabled();

// The text of "DefaultUserName"; empty when it cannot be read or is empty.
WString AutologonGetDefaultUserName();
