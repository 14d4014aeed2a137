// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Winlogon.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "standin/utf.h"
#include "standin/winlogon.h"

#if defined(_WIN32)
#include <windows.h>

#include <ntsecapi.h>

#include "standin/wipe.h"
#else
#include <win32/control.h>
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

std::string Show(const RawValue &value) {
   if (value.type == 1) {
      return "REG_SZ \"" + TextOf(value.bytes) + "\" (" + std::to_string(value.bytes.size()) + " bytes)";
   }
   if (value.type == 4 && value.bytes.size() == 4) {
      uint32_t number = value.bytes[0] | (uint32_t{value.bytes[1]} << 8) | (uint32_t{value.bytes[2]} << 16) |
                        (uint32_t{value.bytes[3]} << 24);
      return "REG_DWORD " + std::to_string(number);
   }
   return "type " + std::to_string(value.type) + ", " + std::to_string(value.bytes.size()) + " bytes";
}

#if defined(_WIN32)
std::optional<RawValue> Read(const char *name) {
   auto value = standin::ReadWinlogonValue(std::wstring(name, name + std::char_traits<char>::length(name)));
   if (!value) {
      return std::nullopt;
   }
   return RawValue{value->type, value->bytes};
}
#else
std::optional<RawValue> Read(const char *name) {
   auto value = win32::GetValue(standin::kWinlogonPath, name);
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

// Wine's advapi32 exports no LSA that keeps secrets: its LsaStorePrivateData refuses every store
// (STATUS_OBJECT_NAME_NOT_FOUND) and its LsaRetrievePrivateData finds none.
bool UnderWine() {
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string SecretState() {
   LSA_OBJECT_ATTRIBUTES attributes = {};
   LSA_HANDLE policy = nullptr;
   NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy);
   char text[96];
   if (status != 0) {
      std::snprintf(text, sizeof(text), "cannot be read (LsaOpenPolicy 0x%08lx)",
                    static_cast<unsigned long>(static_cast<uint32_t>(status)));
      return text;
   }
   wchar_t name[] = L"DefaultPassword";
   LSA_UNICODE_STRING key = {static_cast<USHORT>(sizeof(name) - sizeof(wchar_t)), sizeof(name), name};
   PLSA_UNICODE_STRING secret = nullptr;
   status = LsaRetrievePrivateData(policy, &key, &secret);
   LsaClose(policy);
   if (status == 0 && secret != nullptr) {
      const size_t bytes = secret->Length;
      standin::Wipe(secret->Buffer, secret->MaximumLength);
      LsaFreeMemory(secret);
      return "present, " + std::to_string(bytes) + " bytes";
   }
   if (static_cast<uint32_t>(status) == 0xC0000034u) { // STATUS_OBJECT_NAME_NOT_FOUND
      return UnderWine() ? "absent: Wine's LSA refuses every store (LsaStorePrivateData 0xc0000034)"
                         : "absent";
   }
   std::snprintf(text, sizeof(text), "cannot be read (LsaRetrievePrivateData 0x%08lx)",
                 static_cast<unsigned long>(static_cast<uint32_t>(status)));
   return text;
}
#else
bool PrepareRegistry(const std::string &registryFile, std::string &error) {
   win32::Reset();
   if (!registryFile.empty() && std::ifstream(registryFile).good() &&
       !win32::LoadRegistryFile(registryFile, &error)) {
      return false;
   }
   // After the file, so that the keys it names keep the case it gives them.
   win32::CreateKey(standin::kWinlogonPath);
   return true;
}

bool SaveRegistry(const std::string &registryFile, std::string &error) {
   return registryFile.empty() || win32::SaveRegistryFile(registryFile, &error);
}

std::string SecretState() {
   auto secret = win32::GetSecret("DefaultPassword");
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
