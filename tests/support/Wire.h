// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// XDR bytes written and read by hand in tests, independent of the plug-in's own routines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes &out, uint32_t word) {
   for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<uint8_t>(word >> shift));
   }
}

inline Bytes Words(std::initializer_list<uint32_t> words) {
   Bytes out;
   for (uint32_t word : words) {
      PutWord(out, word);
   }
   return out;
}

// A string: its byte count, its bytes, and zero bytes to the next 4-byte boundary.
inline void PutString(Bytes &out, const std::string &text) {
   PutWord(out, static_cast<uint32_t>(text.size()));
   out.insert(out.end(), text.begin(), text.end());
   out.resize(out.size() + (4 - text.size() % 4) % 4, 0);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
   Bytes out;
   for (const Bytes &part : parts) {
      out.insert(out.end(), part.begin(), part.end());
   }
   return out;
}

// The argument bytes of a set request: one leading byte, then the version-1 message.
inline Bytes SetRequestArgs(const std::string &userName, const std::string &password, uint8_t lead = 0) {
   Bytes out{lead};
   PutWord(out, 1);
   PutWord(out, 1);
   PutString(out, userName);
   PutString(out, password);
   return out;
}

struct QueryReply {
   uint32_t version = 0;
   bool bodyPresent = false;
   uint32_t enabled = 0;
   std::string userName;
   bool operator==(const QueryReply &other) const {
      return version == other.version && bodyPresent == other.bodyPresent && enabled == other.enabled &&
             userName == other.userName;
   }
};

inline std::optional<uint32_t> GetWord(const Bytes &in, size_t &at) {
   if (in.size() < at + 4) {
      return std::nullopt;
   }
   uint32_t word =
       (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
   at += 4;
   return word;
}

// Nothing when the bytes are not exactly one well-formed version-1 query reply.
inline std::optional<QueryReply> ParseQueryReply(const Bytes &in) {
   size_t at = 0;
   QueryReply reply;
   auto version = GetWord(in, at);
   auto present = GetWord(in, at);
   if (!version || !present || *present > 1) {
      return std::nullopt;
   }
   reply.version = *version;
   reply.bodyPresent = *present == 1;
   if (reply.bodyPresent) {
      auto enabled = GetWord(in, at);
      auto length = GetWord(in, at);
      if (!enabled || !length || in.size() != at + *length + (4 - *length % 4) % 4) {
         return std::nullopt;
      }
      reply.enabled = *enabled;
      reply.userName.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                            in.begin() + static_cast<std::ptrdiff_t>(at + *length));
      for (size_t pad = at + *length; pad < in.size(); ++pad) {
         if (in[pad] != 0) {
            return std::nullopt;
         }
      }
   } else if (at != in.size()) {
      return std::nullopt;
   }
   return reply;
}

} // namespace testsupport
