// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the subset's tests: a fixture that starts from an empty subset, and byte
// builders for values and secrets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin/utf.h"
#include "win32/control.h"
#include "win32/win32.h"

namespace win32test {

constexpr const char *kWinlogon =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char16_t *kWinlogonSubKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// UTF-16LE bytes of `text`, with a terminating NUL when asked.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string &text, bool terminated = true) {
   std::vector<uint8_t> bytes;
   for (char16_t unit : text) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
   }
   if (terminated) {
      bytes.insert(bytes.end(), 2, 0);
   }
   return bytes;
}

// `text` as the bytes of a saved .reg file, UTF-16LE; a whole file starts with the byte-order
// mark.
inline std::string Utf16Text(const std::u16string &text) {
   std::vector<uint8_t> bytes = Utf16Bytes(text, false);
   return std::string(bytes.begin(), bytes.end());
}

inline std::string Utf16File(const std::u16string &text) {
   return "\xFF\xFE" + Utf16Text(text);
}

inline std::vector<uint8_t> DwordBytes(uint32_t value) {
   return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 24)};
}

inline uint64_t HandleValue(const void *handle) {
   return reinterpret_cast<uintptr_t>(handle);
}

// Whether the key at `path` ("HKLM\\..." in UTF-8) opens through RegOpenKeyExW; it is closed again.
inline bool KeyOpens(const std::string &path) {
   const size_t slash = path.find('\\');
   std::u16string subKey;
   standin::Utf8ToUtf16(slash == std::string::npos ? "" : path.substr(slash + 1), &subKey);
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
   }
   RegCloseKey(key);
   return true;
}

inline HKEY BogusKey() {
   return reinterpret_cast<HKEY>(uintptr_t{0x1234});
}

class SubsetTest : public ::testing::Test {
protected:
   void SetUp() override { win32::Reset(); }
   void TearDown() override { win32::Reset(); }

   // Opens Winlogon (created first) with `sam`; fails the test when that does not work.
   HKEY OpenWinlogon(REGSAM sam = KEY_QUERY_VALUE | KEY_SET_VALUE) {
      win32::CreateKey(kWinlogon);
      HKEY key = nullptr;
      EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubKey, 0, sam, &key), ERROR_SUCCESS);
      return key;
   }
};

} // namespace win32test
