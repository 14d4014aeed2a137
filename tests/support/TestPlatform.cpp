#include "TestPlatform.h"

#include <glib.h>

namespace testsupport {

std::ostream &operator<<(std::ostream &out, const Call &call) {
   out << call.function << "(" << call.target;
   if (call.access != 0) {
      out << ", access 0x" << std::hex << call.access << std::dec;
   }
   return out << ") = 0x" << std::hex << call.result << std::dec << " [handle " << call.handle << "]";
}

std::vector<uint8_t> RegSzBytes(const std::string &utf8, bool terminated) {
   glong units = 0;
   gunichar2 *text = g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &units, nullptr);
   std::vector<uint8_t> bytes;
   for (glong i = 0; text != nullptr && i < units; ++i) {
      bytes.push_back(static_cast<uint8_t>(text[i] & 0xFF));
      bytes.push_back(static_cast<uint8_t>(text[i] >> 8));
   }
   g_free(text);
   if (terminated) {
      bytes.push_back(0);
      bytes.push_back(0);
   }
   return bytes;
}

} // namespace testsupport
