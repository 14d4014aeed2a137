// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// UTF-16 and UTF-8: the one conversion of the stand-ins, the front end and the tests' support.
// Reading UTF-16 takes every unit: an unpaired surrogate becomes U+FFFD and the result says so,
// so that a caller can refuse it (the host library's conversions) or keep the text readable (a
// journal entry, a log line). Reading UTF-8 is strict. EncodeUtf8, DecodeUtf16 and DecodeUtf8
// allocate nothing, so a text can go straight into a block of the caller's, converted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

constexpr char32_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(char32_t unit) {
   return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool IsLowSurrogate(char32_t unit) {
   return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes the 1 to 4 bytes of a code point (no surrogate, at most U+10FFFF) and returns how many.
inline size_t EncodeUtf8(char32_t codePoint, char *out) {
   if (codePoint < 0x80) {
      out[0] = static_cast<char>(codePoint);
      return 1;
   }
   const size_t extra = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
   static const unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
   out[0] = static_cast<char>(kLead[extra] | (codePoint >> (6 * extra)));
   for (size_t i = 1; i <= extra; ++i) {
      out[i] = static_cast<char>(0x80 | ((codePoint >> (6 * (extra - i))) & 0x3F));
   }
   return extra + 1;
}

// Hands each code point of the `count` units that unitAt(0) ... unitAt(count - 1) give to
// `put`, an unpaired surrogate as U+FFFD; false when there was one. The units come through a
// function so that unaligned little-endian bytes read as well as an array.
template <typename UnitAt, typename Put>
bool DecodeUtf16(size_t count, UnitAt unitAt, Put put) {
   bool exact = true;
   for (size_t i = 0; i < count; ++i) {
      const char32_t unit = unitAt(i);
      if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(unitAt(i + 1))) {
         const char32_t low = unitAt(++i);
         put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
         put(kReplacementCharacter);
         exact = false;
      } else {
         put(unit);
      }
   }
   return exact;
}

// Appends units[0..count) as UTF-8; false when an unpaired surrogate became U+FFFD.
template <typename Unit>
bool AppendUtf8(std::string &out, const Unit *units, size_t count) {
   return DecodeUtf16(
       count, [units](size_t i) { return static_cast<char32_t>(units[i]); },
       [&out](char32_t codePoint) {
          char bytes[4];
          out.append(bytes, EncodeUtf8(codePoint, bytes));
       });
}

inline bool Utf16ToUtf8(const std::u16string &in, std::string *out) {
   out->clear();
   out->reserve(in.size());
   return AppendUtf8(*out, in.data(), in.size());
}

inline std::string Utf16ToUtf8(const std::u16string &in) {
   std::string out;
   Utf16ToUtf8(in, &out);
   return out;
}

// Hands the UTF-16 units of bytes[0..size) to `put`; false at the first sequence that is not
// UTF-8 (overlong, an encoded surrogate, past U+10FFFF, cut short), the units before it given.
template <typename Put>
bool DecodeUtf8(const char *bytes, size_t size, Put put) {
   size_t i = 0;
   while (i < size) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      size_t extra = 0;
      char32_t codePoint = lead;
      char32_t least = 0;
      if (lead >= 0x80) {
         if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1Fu;
            least = 0x80;
         } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0Fu;
            least = 0x800;
         } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07u;
            least = 0x10000;
         } else {
            return false;
         }
      }
      if (size - i <= extra) {
         return false;
      }
      for (size_t k = 1; k <= extra; ++k) {
         const auto next = static_cast<unsigned char>(bytes[i + k]);
         if ((next & 0xC0) != 0x80) {
            return false;
         }
         codePoint = (codePoint << 6) | (next & 0x3Fu);
      }
      if (codePoint < least || codePoint > 0x10FFFF || IsHighSurrogate(codePoint) ||
          IsLowSurrogate(codePoint)) {
         return false;
      }
      if (codePoint >= 0x10000) {
         put(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
         put(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
      } else {
         put(static_cast<char16_t>(codePoint));
      }
      i += extra + 1;
   }
   return true;
}

inline bool Utf8ToUtf16(const std::string &in, std::u16string *out) {
   out->clear();
   out->reserve(in.size());
   return DecodeUtf8(in.data(), in.size(), [out](char16_t unit) { *out += unit; });
}

#if defined(_WIN32)
// The same into a wide string, for the W functions of Windows, whose wchar_t is a UTF-16 unit.
inline bool Utf8ToWide(const std::string &in, std::wstring *out) {
   out->clear();
   out->reserve(in.size());
   return DecodeUtf8(in.data(), in.size(), [out](char16_t unit) { *out += static_cast<wchar_t>(unit); });
}
#endif

} // namespace standin
