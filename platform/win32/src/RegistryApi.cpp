// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The exported registry functions: each forwards to the registry, which lets no exception out.
#include "State.h"
#include "win32/win32.h"

using win32::TheState;

extern "C" {

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
   return TheState().registry.OpenKeyEx(hKey, lpSubKey, ulOptions, samDesired, phkResult);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
   return TheState().registry.QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                    DWORD cbData) {
   return TheState().registry.SetValueEx(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
   return TheState().registry.DeleteValue(hKey, lpValueName);
}

LONG RegCloseKey(HKEY hKey) {
   return TheState().registry.CloseKey(hKey);
}

} // extern "C"
