/*
 * Encodes code points as UTF-8 through GLib, and decodes UTF-16 by joining surrogate pairs first.
 */
#include "Utf.h"

#include <glib.h>

namespace halvik {

void AppendUtf8(std::string &out, uint32_t codePoint) {
   // GLib asks for room for six bytes.
   gchar bytes[6];
   const gint length = g_unichar_to_utf8(static_cast<gunichar>(codePoint), bytes);
   out.append(bytes, static_cast<size_t>(length));
}

void AppendUtf16Lenient(std::string &out, const uint16_t *units, size_t count) {
   for (size_t i = 0; i < count; ++i) {
      const uint32_t unit = units[i];
      // The bound is checked first, so a high surrogate in last place reads nothing beyond.
      if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
         AppendUtf8(out, CombineSurrogates(unit, units[i + 1]));
         ++i;
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
         AppendUtf8(out, kReplacementCharacter);
      } else {
         AppendUtf8(out, unit);
      }
   }
}

} // namespace halvik
