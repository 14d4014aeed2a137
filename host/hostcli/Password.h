// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The password of a set: read from standard input or a file, never from the command line, held
// in one fixed buffer so that no growth leaves a copy behind, and wiped when it goes.
#pragma once

#include <cstddef>
#include <string>

#include "standin/wipe.h"

namespace hostcli {

// The longest user name or password a set request carries, in UTF-8 bytes.
constexpr size_t kMaxFieldBytes = 256;

class Password {
public:
   Password() = default;
   ~Password() { standin::Wipe(text_, sizeof(text_)); }
   Password(const Password &) = delete;
   Password &operator=(const Password &) = delete;

   // The first line of `file`, or of standard input when `file` is empty, without its line end;
   // on a terminal it prompts on stderr with echo off. False with a message, which never holds
   // any of the password.
   bool Read(const std::string &file, std::string &error);
   const char *Text() const { return text_; }

private:
   char text_[kMaxFieldBytes + 2] = {}; // room for a CR before the line's end, and the NUL
   size_t size_ = 0;
};

} // namespace hostcli
