// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "TestPlatform.h"

#include "standin/utf.h"

namespace testsupport {

std::ostream &operator<<(std::ostream &out, const Call &call) {
   out << call.function << "(" << call.path << call.name;
   if (call.access != 0) {
      out << ", access 0x" << std::hex << call.access << std::dec;
   }
   return out << ") = 0x" << std::hex << call.result << std::dec << " [handle " << call.handle << "]";
}

std::vector<uint8_t> RegSzBytes(const std::string &utf8, bool terminated) {
   std::u16string units;
   // Text that does not convert counts as empty, so the result is the terminator alone, or no
   // bytes at all when none is asked for.
   if (!standin::Utf8ToUtf16(utf8, &units)) {
      units.clear();
   }
   std::vector<uint8_t> bytes;
   // Low byte first: "A" is the unit 0x0041 and becomes 65, 0, followed by 0, 0 when terminated.
   for (char16_t unit : units) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
   }
   if (terminated) {
      bytes.push_back(0);
      bytes.push_back(0);
   }
   return bytes;
}

} // namespace testsupport
