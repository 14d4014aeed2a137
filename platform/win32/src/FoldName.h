// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Names compare with ASCII letters folded to upper case, as the registry and LSA do for the
// characters that matter here; everything else compares exactly.
#pragma once

#include <string>

namespace win32 {

inline std::u16string FoldName(const std::u16string &name) {
   std::u16string folded(name);
   for (char16_t &unit : folded) {
      if (unit >= u'a' && unit <= u'z') {
         unit = static_cast<char16_t>(unit - (u'a' - u'A'));
      }
   }
   return folded;
}

} // namespace win32
