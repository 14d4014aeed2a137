// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Winlogon.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "standin/utf.h"

#if defined(_WIN32)
#include "standin/winlogon.h"
#else
#include <win32subset/control.h>
#endif

namespace hostcli {

namespace {

// WinlogonValues returns its rows in this order.
constexpr const char *kNames[] = {"AutoAdminLogon", "DefaultUserName", "DefaultDomainName", "AutoLogonCount",
                                  "DefaultPassword"};

// The form that both builds' Read return, so that Show and TextOf need not know which registry a
// value came from.
struct RawValue {
   uint32_t type;
   std::vector<uint8_t> bytes;
};

// A REG_SZ's text: its UTF-16LE units up to the first NUL.
std::string TextOf(const std::vector<uint8_t> &bytes) {
   std::u16string units;
   // Takes two bytes at a time, low byte first, and ignores an odd one at the end: 41 00 42 gives
   // "A".
   for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (unit == 0) {
         break;
      }
      units += unit;
   }
   return standin::Utf16ToUtf8(units);
}

// The byte count is that of the stored data, terminator included, so a REG_SZ "1" stored with its
// NUL shows 4 bytes.
std::string Show(const RawValue &value) {
   if (value.type == 1) {
      return "REG_SZ \"" + TextOf(value.bytes) + "\" (" + std::to_string(value.bytes.size()) + " bytes)";
   }
   // A REG_DWORD of any other size falls through to the plain type and size, which keeps the four
   // reads below within the data.
   if (value.type == 4 && value.bytes.size() == 4) {
      // Widened before the shift, since a byte of 0x80 or more moved up by 24 would overflow an
      // int.
      uint32_t number = value.bytes[0] | (uint32_t{value.bytes[1]} << 8) | (uint32_t{value.bytes[2]} << 16) |
                        (uint32_t{value.bytes[3]} << 24);
      return "REG_DWORD " + std::to_string(number);
   }
   return "type " + std::to_string(value.type) + ", " + std::to_string(value.bytes.size()) + " bytes";
}

#if defined(_WIN32)
std::optional<RawValue> Read(const char *name) {
   // Widening each char on its own is enough because the names in kNames are ASCII.
   auto value = standin::ReadWinlogonValue(std::wstring(name, name + std::char_traits<char>::length(name)));
   if (!value) {
      return std::nullopt;
   }
   return RawValue{value->type, value->bytes};
}
#else
constexpr char kWinlogonPath[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

std::optional<RawValue> Read(const char *name) {
   auto value = win32subset::GetValue(kWinlogonPath, name);
   if (!value) {
      return std::nullopt;
   }
   return RawValue{value->type, value->bytes};
}
#endif

} // namespace

#if defined(_WIN32)
bool PrepareRegistry(const std::string &registryFile, std::string &error) {
   if (!registryFile.empty()) {
      error = "--registry works with the emulated registry of the native build; Windows keeps its own";
      return false;
   }
   return true;
}

// Nothing to write: PrepareRegistry has already refused a file name in this build.
bool SaveRegistry(const std::string & /*registryFile*/, std::string & /*error*/) {
   return true;
}

std::string SecretState() {
   return "kept by the system's LSA, not shown";
}
#else
bool PrepareRegistry(const std::string &registryFile, std::string &error) {
   win32subset::Reset();
   // A file that cannot be opened is not an error: the run starts without it, and SaveRegistry can
   // write it later. Only a file that opens but does not load fails.
   if (!registryFile.empty() && std::ifstream(registryFile).good() &&
       !win32subset::LoadRegistryFile(registryFile, &error)) {
      return false;
   }
   // After the file, so that the keys it names keep the case it gives them.
   win32subset::CreateKey(kWinlogonPath);
   return true;
}

bool SaveRegistry(const std::string &registryFile, std::string &error) {
   // No file name counts as success, and the changes are then not kept.
   return registryFile.empty() || win32subset::SaveRegistryFile(registryFile, &error);
}

std::string SecretState() {
   auto secret = win32subset::GetSecret("DefaultPassword");
   // Gives the size alone, so the secret's content never reaches the output.
   return secret ? "present, " + std::to_string(secret->size()) + " bytes" : "absent";
}
#endif

std::vector<ShownValue> WinlogonValues() {
   std::vector<ShownValue> values;
   for (const char *name : kNames) {
      auto value = Read(name);
      std::string shown = !value ? "(absent)" : Show(*value);
      // A registry DefaultPassword is a password in clear text, left by another tool: its
      // presence is worth showing, its text never.
      if (value && std::string(name) == "DefaultPassword") {
         // Show has already put a REG_SZ's text into shown, so this replacement has to come before
         // the row is added. It covers every type, and an absent value keeps "(absent)".
         shown = "present, " + std::to_string(value->bytes.size()) + " bytes, not shown";
      }
      values.push_back({name, shown});
   }
   return values;
}

} // namespace hostcli
