// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "RegistryKey.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "halvik/hostlib.h"

namespace {

// Room behind the value's bytes for a terminating NUL unit.
constexpr uint64_t kSpareBytes = 2;

// The default value has an empty name, which would show in the log as a bare pair of quotes.
const WCHAR *LoggedValueName(const WCHAR *name) {
   return name[0] != 0 ? name : WIDE("(default)");
}

DWORD Code(LONG result) {
   return static_cast<DWORD>(result);
}

} // namespace

RegistryKey::~RegistryKey() {
   Close();
}

void RegistryKey::Close() {
   // The null test and the reset below let the destructor and Open call this whether or not a key
   // is held, without closing a handle twice.
   if (key != nullptr) {
      RegCloseKey(key);
      key = nullptr;
   }
}

DWORD RegistryKey::Open(HKEY root, const WCHAR *path, REGSAM access) {
   Close();
   // The handle goes into a local first and reaches the member after success, so a failed open
   // leaves the member null, as Close set it.
   HKEY opened = nullptr;
   DWORD code = Code(RegOpenKeyExW(root, path, 0, access, &opened));
   if (code != ERROR_SUCCESS) {
      Log("%s: Failed to open key \"%S\", last error %#lx.\n", "RegistryKey::Open", path, code);
      return code;
   }
   key = opened;
   return code;
}

DWORD RegistryKey::GetString(const WCHAR *name, WString &text) {
   DWORD type = 0;
   DWORD size = 0;
   // With no buffer the call reports just the type and size, so a value of the wrong type is
   // refused before anything is allocated.
   DWORD code = Code(RegQueryValueExW(key, name, nullptr, &type, nullptr, &size));
   if (code != ERROR_SUCCESS) {
      Log("%s: Failed to get value \"%S\", last error 0x%lx.\n", "RegistryKey::GetString",
          LoggedValueName(name), code);
      return code;
   }
   if (type != REG_SZ) {
      Log("%s: Registry value \"%S\" has unexpected type %u.\n", "RegistryKey::GetString",
          LoggedValueName(name), type);
      return Code(ERROR_INVALID_DATA);
   }
   try {
      // The sum is made in 64 bits: a size of 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits.
      std::unique_ptr<BYTE[]> buffer(new BYTE[uint64_t{size} + kSpareBytes]());
      // Offered the value's size, not the buffer's: a value that grew since the size query fails
      // here, and the spare bytes stay free for the terminator.
      code = Code(RegQueryValueExW(key, name, nullptr, nullptr, buffer.get(), &size));
      if (code != ERROR_SUCCESS) {
         Log("%s: Failed to get value \"%S\", last error %#lx.\n", "RegistryKey::GetString",
             LoggedValueName(name), code);
         return code;
      }
      // An odd size drops its last byte: 7 bytes give 3 units, and the terminator goes to bytes 6
      // and 7 of a 9-byte buffer.
      const size_t units = size / 2;
      std::memset(buffer.get() + units * 2, 0, sizeof(WCHAR));
      // The text ends at the first zero unit; it is copied in one piece.
      size_t length = 0;
      while (length < units) {
         WCHAR unit = 0;
         std::memcpy(&unit, buffer.get() + length * 2, sizeof(unit));
         if (unit == 0) {
            break;
         }
         ++length;
      }
      WString read(length, WCHAR{0});
      if (length != 0) {
         std::memcpy(&read[0], buffer.get(), length * sizeof(WCHAR));
      }
      // Swapping comes after the last step that can throw, so the caller's text is untouched on
      // failure.
      text.swap(read);
      return ERROR_SUCCESS;
   } catch (const std::bad_alloc &) {
      Log("%s: Failed to allocate %u bytes.\n", "RegistryKey::GetString", size);
      return Code(ERROR_NOT_ENOUGH_MEMORY);
   }
}

DWORD RegistryKey::SetString(const WCHAR *name, const WCHAR *text) {
   // Registry sizes are in bytes and count the NUL: "1" takes 1 * 2 + 2 = 4.
   const DWORD bytes = static_cast<DWORD>(WCharTraits::length(text)) * 2 + 2;
   DWORD code = Code(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), bytes));
   if (code != ERROR_SUCCESS) {
      Log("%s: Failed to set value \"%S\", last error %#lx.\n", "RegistryKey::SetString",
          LoggedValueName(name), code);
   }
   return code;
}

DWORD RegistryKey::DeleteValue(const WCHAR *name) {
   DWORD code = Code(RegDeleteValueW(key, name));
   // An absent value is logged here too, although AutologonSet accepts its ERROR_FILE_NOT_FOUND as
   // success.
   if (code != ERROR_SUCCESS) {
      Log("%s: Failed to delete value \"%S\", last error %#lx.\n", "RegistryKey::DeleteValue",
          LoggedValueName(name), code);
   }
   return code;
}
