// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A NUL-terminated text from the host library's conversions, freed with free() at the end of its
// owner's scope; a secret one is wiped first, its terminator included.
#pragma once

#include <cstdlib>
#include <string>

#include "AutologonSecret.h"
#include "Win32.h"

template <typename Unit, typename Traits>
class HostText {
public:
   HostText(void *units, bool secret) : units_(static_cast<Unit *>(units)), secret_(secret) {}
   ~HostText() {
      if (units_ != nullptr && secret_) {
         AutologonWipe(units_, (Traits::length(units_) + 1) * sizeof(Unit));
      }
      std::free(units_);
   }
   HostText(const HostText &) = delete;
   HostText &operator=(const HostText &) = delete;

   // Null when the conversion failed.
   Unit *Get() const { return units_; }

private:
   Unit *units_;
   bool secret_;
};

// UTF-16, from Unicode_GetAllocBytes.
using HostWideText = HostText<WCHAR, WCharTraits>;
// UTF-8, from Unicode_AllocWithLength.
using HostNarrowText = HostText<char, std::char_traits<char>>;
