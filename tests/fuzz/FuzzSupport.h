// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Shared by the fuzz targets: the check that stops a run, exact heap copies of an input, and a
// hand parser of the autologon messages that knows nothing of the plug-in's or the host's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A violated invariant: says which, then aborts, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                                \
   do {                                                                                                      \
      if (!(condition)) {                                                                                    \
         std::fprintf(stderr, "%s:%d: invariant violated: %s\n", __FILE__, __LINE__, #condition);            \
         std::abort();                                                                                       \
      }                                                                                                      \
   } while (0)

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

// A heap block of exactly `size` bytes (a block of its own also when empty), so that a read one
// byte past the input is a heap overrun for ASan.
inline std::unique_ptr<char[]> ExactCopy(const uint8_t *data, size_t size) {
   std::unique_ptr<char[]> copy(new char[size]);
   if (size != 0) {
      std::memcpy(copy.get(), data, size);
   }
   return copy;
}

constexpr uint32_t Padding(uint32_t size) {
   return (4 - size % 4) % 4;
}

// What a C string made from XDR string bytes holds: everything before the first NUL.
inline std::string CString(const std::string &raw) {
   return raw.substr(0, raw.find('\0'));
}

// Reads XDR words and strings the way the host's memory stream decodes them.
class WireReader {
public:
   WireReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

   size_t Position() const { return at_; }
   size_t Left() const { return size_ - at_; }
   // False once a bool word other than 0 or 1, a string with a NUL, or non-zero padding was read:
   // bytes whose re-encoding cannot be the same bytes.
   bool Canonical() const { return canonical_; }

   std::optional<uint32_t> Word() {
      if (Left() < 4) {
         return std::nullopt;
      }
      const uint8_t *p = data_ + at_;
      at_ += 4;
      return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
   }

   // Any word other than 0 is TRUE.
   std::optional<bool> Bool() {
      auto word = Word();
      if (!word) {
         return std::nullopt;
      }
      canonical_ = canonical_ && *word <= 1;
      return *word != 0;
   }

   // The count, at most `bound`, then the bytes and their padding, all present. `offset`
   // receives where the bytes start.
   std::optional<std::string> String(uint32_t bound, size_t *offset = nullptr) {
      auto count = Word();
      if (!count || *count > bound || Left() < uint64_t{*count} + Padding(*count)) {
         return std::nullopt;
      }
      const char *start = reinterpret_cast<const char *>(data_ + at_);
      std::string raw(start, *count);
      if (offset != nullptr) {
         *offset = at_;
      }
      at_ += *count;
      for (uint32_t i = 0; i < Padding(*count); ++i) {
         canonical_ = canonical_ && data_[at_ + i] == 0;
      }
      at_ += Padding(*count);
      canonical_ = canonical_ && raw.find('\0') == std::string::npos;
      return raw;
   }

private:
   const uint8_t *data_;
   size_t size_;
   size_t at_ = 0;
   bool canonical_ = true;
};

constexpr uint32_t kStringBound = 256;

// The three messages as the bytes say, strings raw. Each is the version word, which must be 1,
// then the presence word of the body, then the body.
struct ParsedRequirements {
   bool bodyPresent = false;
   bool requirementFlag = false;
};

struct ParsedSetRequest {
   bool bodyPresent = false;
   std::string userName;
   std::string password;
   size_t passwordOffset = 0; // of its bytes, from the start of the parsed bytes
};

struct ParsedQueryReply {
   bool bodyPresent = false;
   bool enabled = false;
   std::string userName;
};

inline std::optional<bool> ParseHeader(WireReader &in) {
   auto version = in.Word();
   if (!version || *version != 1) {
      return std::nullopt;
   }
   return in.Bool();
}

inline std::optional<ParsedRequirements> ParseRequirements(WireReader &in) {
   ParsedRequirements parsed;
   auto present = ParseHeader(in);
   if (!present) {
      return std::nullopt;
   }
   parsed.bodyPresent = *present;
   if (parsed.bodyPresent) {
      auto flag = in.Bool();
      if (!flag) {
         return std::nullopt;
      }
      parsed.requirementFlag = *flag;
   }
   return parsed;
}

inline std::optional<ParsedSetRequest> ParseSetRequest(WireReader &in) {
   ParsedSetRequest parsed;
   auto present = ParseHeader(in);
   if (!present) {
      return std::nullopt;
   }
   parsed.bodyPresent = *present;
   if (parsed.bodyPresent) {
      auto userName = in.String(kStringBound);
      auto password = userName ? in.String(kStringBound, &parsed.passwordOffset) : std::nullopt;
      if (!password) {
         return std::nullopt;
      }
      parsed.userName = *userName;
      parsed.password = *password;
   }
   return parsed;
}

inline std::optional<ParsedQueryReply> ParseQueryReply(WireReader &in) {
   ParsedQueryReply parsed;
   auto present = ParseHeader(in);
   if (!present) {
      return std::nullopt;
   }
   parsed.bodyPresent = *present;
   if (parsed.bodyPresent) {
      auto enabled = in.Bool();
      auto userName = enabled ? in.String(kStringBound) : std::nullopt;
      if (!userName) {
         return std::nullopt;
      }
      parsed.enabled = *enabled;
      parsed.userName = *userName;
   }
   return parsed;
}

} // namespace fuzzsupport
