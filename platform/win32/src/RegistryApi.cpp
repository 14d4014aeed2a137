// The exported registry functions: each forwards to the registry and lets no exception out.
#include "State.h"
#include "win32subset/win32.h"

using win32subset::TheState;

extern "C" {

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
   try {
      return TheState().registry.OpenKeyEx(hKey, lpSubKey, ulOptions, samDesired, phkResult);
   } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
   }
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
   try {
      return TheState().registry.QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
   } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
   }
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                    DWORD cbData) {
   try {
      return TheState().registry.SetValueEx(hKey, lpValueName, Reserved, dwType, lpData, cbData);
   } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
   }
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
   try {
      return TheState().registry.DeleteValue(hKey, lpValueName);
   } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
   }
}

LONG RegCloseKey(HKEY hKey) {
   try {
      return TheState().registry.CloseKey(hKey);
   } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
   }
}

} // extern "C"
