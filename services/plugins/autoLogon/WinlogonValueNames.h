// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The fixed names of the Windows logon settings. The registry value "DefaultPassword" and the
// LSA secret "DefaultPassword" are two separate entries that share a text.
#pragma once

#include "Win32.h"

namespace WinlogonValueNames {

// Under HKEY_LOCAL_MACHINE.
constexpr WCHAR kKeyPath[] = WIDE("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");

constexpr WCHAR kAutoAdminLogon[] = WIDE("AutoAdminLogon");
constexpr WCHAR kAutoLogonCount[] = WIDE("AutoLogonCount");
constexpr WCHAR kDefaultUserName[] = WIDE("DefaultUserName");
constexpr WCHAR kDefaultDomainName[] = WIDE("DefaultDomainName");
constexpr WCHAR kDefaultPassword[] = WIDE("DefaultPassword");

constexpr WCHAR kSecretName[] = WIDE("DefaultPassword");

} // namespace WinlogonValueNames
