// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Strict conversions between UTF-8 and UTF-16LE; results are malloc'd so that free() releases them.
#include <stdlib.h>
#include <string.h>

#include "Calls.h"
#include "halvik/hostlib.h"
#include "standin/utf.h"

namespace {

// The unit at `index` of UTF-16LE bytes that need not be aligned.
char32_t UnitAt(const unsigned char *bytes, size_t index) {
   return static_cast<char32_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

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
   // Counted first, so that the text is copied once, into the result.
   const size_t length = strlen(text);
   size_t units = 0;
   if (!standin::DecodeUtf8(text, length, [&units](char16_t) { ++units; })) {
      return nullptr;
   }
   unsigned char *result = static_cast<unsigned char *>(malloc(2 * (units + 1)));
   if (result == nullptr) {
      return nullptr;
   }
   unsigned char *out = result;
   standin::DecodeUtf8(text, length, [&out](char16_t unit) { PutUnit(out, unit); });
   PutUnit(out, 0);
   return result;
}

char *Unicode_AllocWithLength(const void *text, ptrdiff_t length, int32_t encoding) {
   if (halvik::EnterCall(halvik::HostFunction::Unicode_AllocWithLength) || text == nullptr ||
       encoding != HALVIK_ENCODING_UTF16LE || length < -1 || (length > 0 && length % 2 != 0)) {
      return nullptr;
   }
   const unsigned char *bytes = static_cast<const unsigned char *>(text);
   // The text ends at its length or at a NUL unit, whichever comes first.
   const size_t unitLimit = length == -1 ? SIZE_MAX : static_cast<size_t>(length) / 2;
   size_t units = 0;
   while (units < unitLimit && UnitAt(bytes, units) != 0) {
      ++units;
   }
   const auto unitAt = [bytes](size_t index) { return UnitAt(bytes, index); };
   size_t size = 0;
   char scratch[4];
   if (!standin::DecodeUtf16(units, unitAt, [&size, &scratch](char32_t codePoint) {
          size += standin::EncodeUtf8(codePoint, scratch);
       })) {
      return nullptr;
   }
   char *result = static_cast<char *>(malloc(size + 1));
   if (result == nullptr) {
      return nullptr;
   }
   char *out = result;
   standin::DecodeUtf16(units, unitAt,
                        [&out](char32_t codePoint) { out += standin::EncodeUtf8(codePoint, out); });
   *out = '\0';
   return result;
}

} // extern "C"
