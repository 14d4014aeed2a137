// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The fixed inputs every benchmark uses, natively and under Wine, so that the figures of one run
// compare like with like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Wire.h"

namespace bench {

constexpr char kRequirements[] = "ghi.guest.autologon.requirements";
constexpr char kSet[] = "ghi.guest.autologon.set";
constexpr char kQuery[] = "ghi.guest.autologon.query";
constexpr char kClear[] = "ghi.guest.autologon.clear";

// A domain\user name and a password of 16 bytes each: the common case of the command rows.
constexpr char kDomain[] = "CORP";
constexpr char kUser[] = "bench-user1";
constexpr char kUserName[] = "CORP\\bench-user1";
constexpr char kPassword[] = "Bench-Passw0rd!x";
static_assert(sizeof(kUserName) - 1 == 16 && sizeof(kPassword) - 1 == 16, "16-byte texts");

// The lengths, in bytes, over which set and query are swept.
constexpr size_t kSweepLengths[] = {1, 16, 64, 128, 256};

// ASCII text of `length` bytes without a separator, so that the whole of it is the user name.
inline std::string Text(size_t length, char fill) {
   std::string text(length, fill);
   for (size_t i = 0; i < length; ++i) {
      text[i] = static_cast<char>(fill + static_cast<char>(i % 26));
   }
   return text;
}

// The argument bytes of a set request: the leading byte, then version 1 with its body.
inline std::vector<uint8_t> SetArgs(const std::string &userName, const std::string &password) {
   return testsupport::SetRequestArgs(userName, password);
}

} // namespace bench
