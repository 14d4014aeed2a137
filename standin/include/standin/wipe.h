// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The one wipe of the stand-ins: a copy of a password is zeroed before its memory goes.
#pragma once

#include <cstddef>

namespace standin {

// Zeroes through a volatile pointer: the stores count as observable, so they are not dropped as dead.
inline void Wipe(void *bytes, size_t count) {
   auto *cursor = static_cast<volatile unsigned char *>(bytes);
   for (size_t i = 0; i < count; ++i) {
      cursor[i] = 0;
   }
}

} // namespace standin
