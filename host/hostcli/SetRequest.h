// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The argument bytes of "ghi.guest.autologon.set", encoded with the host library's own XDR
// routines as a host would: one leading byte, then the message. They hold the password, so
// they are wiped when they go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostcli {

class SetRequest {
public:
   // Both texts are at most kMaxFieldBytes long; Encoded() is false when the library failed.
   SetRequest(const std::string &userName, const char *password);
   ~SetRequest();
   SetRequest(const SetRequest &) = delete;
   SetRequest &operator=(const SetRequest &) = delete;

   bool Encoded() const { return !bytes_.empty(); }
   const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
   std::vector<uint8_t> bytes_;
};

} // namespace hostcli
