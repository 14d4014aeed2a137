// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Reads the stand-in host library's log sink in tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "halvik/control.h"

namespace testsupport {

struct LogLine {
   int32_t level;
   std::string text;
   bool operator==(const LogLine &other) const { return level == other.level && text == other.text; }
};

inline std::ostream &operator<<(std::ostream &out, const LogLine &line) {
   // Any level other than HOST_LOG_DEBUG prints as "Log ", so two lines can print alike and still
   // compare unequal.
   return out << (line.level == HOST_LOG_DEBUG ? "Debug " : "Log ") << '"' << line.text << '"';
}

inline LogLine DebugLine(std::string text) {
   return {HOST_LOG_DEBUG, std::move(text)};
}

inline LogLine LogLevelLine(std::string text) {
   return {HOST_LOG_LOG, std::move(text)};
}

inline std::vector<LogLine> ReadLog() {
   std::vector<LogLine> lines;
   for (size_t i = 0; i < HostLog_Count(); ++i) {
      int32_t level = 0;
      // Without a buffer this call only asks for the length. A negative one ends the loop, and the
      // lines read so far are still returned.
      ptrdiff_t length = HostLog_Get(i, &level, nullptr, 0);
      if (length < 0) {
         break;
      }
      // One byte more than the reported length, dropped again by the resize below: a length of 5
      // gives a 6-byte buffer and a 5-character text.
      std::string text(static_cast<size_t>(length) + 1, '\0');
      HostLog_Get(i, &level, text.data(), text.size());
      text.resize(static_cast<size_t>(length));
      lines.push_back({level, text});
   }
   return lines;
}

} // namespace testsupport
