// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's only way into the registry: an owner of at most one open key, closed at the end
// of its scope. Every operation returns the Win32 code of the call it made (ERROR_SUCCESS is 0)
// and writes one Log line for each failure; callers only look at the code. Names, paths and
// the texts written are NUL-terminated wide strings, constants or parts of a converted name.
#pragma once

#include "Win32.h"

class RegistryKey {
public:
   RegistryKey() = default;
   ~RegistryKey();
   RegistryKey(const RegistryKey &) = delete;
   RegistryKey &operator=(const RegistryKey &) = delete;

   // Opens `path` under `root`, closing the key held before. After a failure no key is held.
   [[nodiscard]] DWORD Open(HKEY root, const WCHAR *path, REGSAM access);

   // Reads a REG_SZ value (an empty name is the default value): the text up to its first NUL,
   // or all of it when it has none. Not REG_SZ gives ERROR_INVALID_DATA, no memory
   // ERROR_NOT_ENOUGH_MEMORY; on every failure `text` keeps what it held.
   [[nodiscard]] DWORD GetString(const WCHAR *name, WString &text);

   // Writes the NUL-terminated `text`, its NUL included, as a REG_SZ value.
   [[nodiscard]] DWORD SetString(const WCHAR *name, const WCHAR *text);

   // Deletes a value; an absent one gives ERROR_FILE_NOT_FOUND, which is the caller's to judge.
   [[nodiscard]] DWORD DeleteValue(const WCHAR *name);

private:
   void Close();

   HKEY key = nullptr;
};
