// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A key path's names: the one splitter of the registry calls, direct access and .reg files.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// `text` split at backslashes, none for an empty text; false when a part is empty: a leading,
// doubled or trailing backslash.
inline bool SplitKeyPath(const std::u16string &text, std::vector<std::u16string> *parts) {
   if (text.empty()) {
      return true;
   }
   size_t start = 0;
   for (;;) {
      size_t end = text.find(u'\\', start);
      parts->push_back(text.substr(start, end == std::u16string::npos ? end : end - start));
      if (parts->back().empty()) {
         return false;
      }
      if (end == std::u16string::npos) {
         return true;
      }
      start = end + 1;
   }
}

} // namespace win32
