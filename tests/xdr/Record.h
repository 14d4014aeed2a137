// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A message of any of the three kinds in a form free of either XDR library, and its text line:
// what the driver and the two codec programs exchange through files.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace xdrcheck {

using Bytes = std::vector<uint8_t>;

enum class Kind { Requirements, SetRequest, QueryReply };

// The fields a kind lacks stay zero or empty, in what is encoded and in what is decoded.
struct Record {
   Kind kind = Kind::Requirements;
   uint32_t version = 1;
   bool present = true;
   uint32_t flag = 0; // requirementFlag, or enabled
   std::string userName;
   std::string password;

   bool operator==(const Record &other) const {
      return kind == other.kind && version == other.version && present == other.present &&
             flag == other.flag && userName == other.userName && password == other.password;
   }
};

inline const char *KindName(Kind kind) {
   switch (kind) {
   case Kind::Requirements:
      return "requirements";
   case Kind::SetRequest:
      return "set";
   case Kind::QueryReply:
      return "query";
   }
   return "?";
}

inline std::optional<Kind> KindFromName(const std::string &name) {
   for (Kind kind : {Kind::Requirements, Kind::SetRequest, Kind::QueryReply}) {
      if (name == KindName(kind)) {
         return kind;
      }
   }
   return std::nullopt;
}

// Bytes as "x" and two hex digits each, so that the empty sequence is a word too.
template <typename Sequence>
std::string Hex(const Sequence &bytes) {
   static const char kDigits[] = "0123456789abcdef";
   std::string out = "x";
   for (auto byte : bytes) {
      const auto value = static_cast<uint8_t>(byte);
      out += kDigits[value >> 4];
      out += kDigits[value & 15];
   }
   return out;
}

inline std::optional<std::string> FromHex(const std::string &word) {
   const auto digit = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
   };
   if (word.empty() || word[0] != 'x' || word.size() % 2 != 1) {
      return std::nullopt;
   }
   std::string out;
   for (size_t at = 1; at < word.size(); at += 2) {
      const int high = digit(word[at]), low = digit(word[at + 1]);
      if (high < 0 || low < 0) {
         return std::nullopt;
      }
      out += static_cast<char>(high * 16 + low);
   }
   return out;
}

inline std::optional<Bytes> BytesFromHex(const std::string &word) {
   auto text = FromHex(word);
   if (!text) {
      return std::nullopt;
   }
   return Bytes(text->begin(), text->end());
}

// "kind version present flag userName password"
inline std::string FormatRecord(const Record &record) {
   std::ostringstream out;
   out << KindName(record.kind) << ' ' << record.version << ' ' << (record.present ? 1 : 0) << ' '
       << record.flag << ' ' << Hex(record.userName) << ' ' << Hex(record.password);
   return out.str();
}

inline std::optional<Record> ReadRecord(std::istream &in) {
   std::string kind, userName, password;
   unsigned present = 0;
   Record record;
   if (!(in >> kind >> record.version >> present >> record.flag >> userName >> password) || present > 1) {
      return std::nullopt;
   }
   auto parsedKind = KindFromName(kind);
   auto parsedUser = FromHex(userName);
   auto parsedPassword = FromHex(password);
   if (!parsedKind || !parsedUser || !parsedPassword) {
      return std::nullopt;
   }
   record.kind = *parsedKind;
   record.present = present == 1;
   record.userName = *parsedUser;
   record.password = *parsedPassword;
   return record;
}

} // namespace xdrcheck
