// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The Winlogon key's path for the front end and the benchmarks, and one Winlogon value read back
// from the real registry on Windows, as the front end shows it and the tests check it: here,
// because the front end may not link the tests' support.
#pragma once

#define STANDIN_WINLOGON_SUBKEY "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"

namespace standin {

// The whole path, as the Win32 subset's controls take it.
constexpr char kWinlogonPath[] = "HKEY_LOCAL_MACHINE\\" STANDIN_WINLOGON_SUBKEY;

} // namespace standin

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Below HKEY_LOCAL_MACHINE, or below the scratch key that stands for it in a test.
constexpr wchar_t kWinlogonSubkey[] = L"" STANDIN_WINLOGON_SUBKEY;

struct WinlogonValue {
   uint32_t type = 0;
   std::vector<uint8_t> bytes;
};

// The value's type and bytes, by a size query and then a read; none when the key or the value is
// missing or either query fails.
inline std::optional<WinlogonValue> ReadWinlogonValue(const std::wstring &name) {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return std::nullopt;
   }
   DWORD type = 0;
   DWORD size = 0;
   std::optional<WinlogonValue> value;
   if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<uint8_t> bytes(size);
      if (RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
         bytes.resize(size);
         value = WinlogonValue{type, bytes};
      }
   }
   RegCloseKey(key);
   return value;
}

} // namespace standin
#endif
