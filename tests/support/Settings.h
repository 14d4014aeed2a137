// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The logon settings a command may change, read back from the platform in one record, so a
// case can say exactly which of them a command left changed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace testsupport {

struct Settings {
   std::optional<StoredValue> autoAdminLogon;
   std::optional<StoredValue> defaultDomainName;
   std::optional<StoredValue> defaultUserName;
   std::optional<StoredValue> autoLogonCount;
   std::optional<StoredValue> defaultPassword; // the registry value, not the secret
   std::optional<std::vector<uint8_t>> secret;

   bool operator==(const Settings &other) const {
      return autoAdminLogon == other.autoAdminLogon && defaultDomainName == other.defaultDomainName &&
             defaultUserName == other.defaultUserName && autoLogonCount == other.autoLogonCount &&
             defaultPassword == other.defaultPassword && secret == other.secret;
   }

   static Settings Read(const TestPlatform &platform) {
      return {platform.GetValue("AutoAdminLogon"),  platform.GetValue("DefaultDomainName"),
              platform.GetValue("DefaultUserName"), platform.GetValue("AutoLogonCount"),
              platform.GetValue("DefaultPassword"), platform.GetSecret()};
   }

   void Write(TestPlatform &platform) const {
      const std::pair<const char *, const std::optional<StoredValue> *> values[] = {
          {"AutoAdminLogon", &autoAdminLogon},
          {"DefaultDomainName", &defaultDomainName},
          {"DefaultUserName", &defaultUserName},
          {"AutoLogonCount", &autoLogonCount},
          {"DefaultPassword", &defaultPassword}};
      for (const auto &value : values) {
         if (*value.second) {
            platform.SetValue(value.first, (*value.second)->type, (*value.second)->bytes);
         }
      }
      if (secret) {
         platform.SetSecret(*secret);
      }
   }
};

inline std::ostream &operator<<(std::ostream &out, const std::optional<StoredValue> &value) {
   if (!value) {
      return out << "(absent)";
   }
   out << "type " << value->type << " [";
   for (uint8_t byte : value->bytes) {
      out << ' ' << static_cast<int>(byte);
   }
   return out << " ]";
}

// Secrets are described by their size only, even when a comparison fails.
inline std::ostream &operator<<(std::ostream &out, const Settings &settings) {
   out << "{AutoAdminLogon " << settings.autoAdminLogon << ", DefaultDomainName "
       << settings.defaultDomainName << ", DefaultUserName " << settings.defaultUserName
       << ", AutoLogonCount " << settings.autoLogonCount << ", DefaultPassword " << settings.defaultPassword
       << ", secret ";
   if (settings.secret) {
      out << settings.secret->size() << " bytes";
   } else {
      out << "(absent)";
   }
   return out << "}";
}

inline StoredValue Sz(const std::string &utf8) {
   return {kRegSz, RegSzBytes(utf8)};
}

// A secret as stored: the UTF-16 code units without a terminator.
inline std::vector<uint8_t> SecretBytes(const std::string &utf8) {
   return RegSzBytes(utf8, false);
}

} // namespace testsupport
