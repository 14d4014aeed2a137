// Strict conversions between UTF-8 and UTF-16LE; results are malloc'd so that free() releases them.
#include <stdlib.h>
#include <string.h>

#include <glib.h>

#include "Calls.h"
#include "Utf.h"
#include "halvik/hostlib.h"

namespace {

// Reads UTF-16LE code points from bytes that need not be aligned.
class Utf16Reader {
public:
   // unitLimit: how many units may be read; reading also stops at a NUL unit.
   Utf16Reader(const unsigned char *bytes, size_t unitLimit) : bytes_(bytes), limit_(unitLimit) {}

   // False at the end; sets *valid to false for an unpaired or reversed surrogate.
   bool Next(uint32_t *codePoint, bool *valid) {
      const uint32_t unit = Unit();
      if (unit == 0) {
         return false;
      }
      ++position_;
      *valid = true;
      if (halvik::IsHighSurrogate(unit)) {
         const uint32_t low = Unit();
         if (!halvik::IsLowSurrogate(low)) {
            *valid = false;
            return true;
         }
         ++position_;
         *codePoint = halvik::CombineSurrogates(unit, low);
      } else if (halvik::IsLowSurrogate(unit)) {
         *valid = false;
      } else {
         *codePoint = unit;
      }
      return true;
   }

private:
   // The unit at the position, or 0 past the limit.
   uint32_t Unit() const {
      if (position_ >= limit_) {
         return 0;
      }
      const unsigned char *unit = bytes_ + 2 * position_;
      return static_cast<uint32_t>(unit[0]) | (static_cast<uint32_t>(unit[1]) << 8);
   }

   const unsigned char *bytes_;
   size_t limit_;
   size_t position_ = 0;
};

void PutUnit(unsigned char *&out, uint32_t unit) {
   *out++ = static_cast<unsigned char>(unit & 0xFF);
   *out++ = static_cast<unsigned char>(unit >> 8);
}

} // namespace

extern "C" {

void *Unicode_GetAllocBytes(const char *text, int32_t encoding) {
   if (halvik::EnterCall(halvik::HostFunction::Unicode_GetAllocBytes) || text == nullptr ||
       encoding != HALVIK_ENCODING_UTF16LE) {
      return nullptr;
   }
   // Rejects overlong forms, encoded surrogates and anything past U+10FFFF.
   if (!g_utf8_validate(text, -1, nullptr)) {
      return nullptr;
   }
   size_t units = 0;
   for (const char *p = text; *p != '\0'; p = g_utf8_find_next_char(p, nullptr)) {
      units += g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
   }
   unsigned char *result = static_cast<unsigned char *>(malloc(2 * (units + 1)));
   if (result == nullptr) {
      return nullptr;
   }
   unsigned char *out = result;
   for (const char *p = text; *p != '\0'; p = g_utf8_find_next_char(p, nullptr)) {
      const uint32_t codePoint = g_utf8_get_char(p);
      if (codePoint >= 0x10000) {
         PutUnit(out, 0xD800 + ((codePoint - 0x10000) >> 10));
         PutUnit(out, 0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      } else {
         PutUnit(out, codePoint);
      }
   }
   PutUnit(out, 0);
   return result;
}

char *Unicode_AllocWithLength(const void *text, ptrdiff_t length, int32_t encoding) {
   if (halvik::EnterCall(halvik::HostFunction::Unicode_AllocWithLength) || text == nullptr ||
       encoding != HALVIK_ENCODING_UTF16LE || length < -1 || (length > 0 && length % 2 != 0)) {
      return nullptr;
   }
   const unsigned char *bytes = static_cast<const unsigned char *>(text);
   const size_t unitLimit = length == -1 ? SIZE_MAX : static_cast<size_t>(length) / 2;

   size_t size = 0;
   {
      Utf16Reader reader(bytes, unitLimit);
      uint32_t codePoint = 0;
      bool valid = false;
      while (reader.Next(&codePoint, &valid)) {
         if (!valid) {
            return nullptr;
         }
         size += static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(codePoint), nullptr));
      }
   }
   char *result = static_cast<char *>(malloc(size + 1));
   if (result == nullptr) {
      return nullptr;
   }
   Utf16Reader reader(bytes, unitLimit);
   uint32_t codePoint = 0;
   bool valid = false;
   char *out = result;
   while (reader.Next(&codePoint, &valid)) {
      out += g_unichar_to_utf8(static_cast<gunichar>(codePoint), out);
   }
   *out = '\0';
   return result;
}

} // extern "C"
