// UTF-8/UTF-16 conversion and the ASCII case folding that names compare by. Header-only and free
// of Win32 types, so that every part of the subset can share it on any platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace win32subset {

inline bool IsHighSurrogate(char32_t unit) {
   return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t unit) {
   return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline void AppendUtf8(std::string &out, char32_t cp) {
   if (cp < 0x80) {
      out += static_cast<char>(cp);
   } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
   } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
   } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
   }
}

// Converts UTF-16 to UTF-8. A lone surrogate becomes U+FFFD and makes the result false, so the
// caller can tell a lossy conversion (fine for a journal, not for a file that must round-trip).
inline bool Utf16ToUtf8(const std::u16string &in, std::string *out) {
   bool exact = true;
   out->clear();
   out->reserve(in.size());
   for (size_t i = 0; i < in.size(); ++i) {
      char32_t unit = in[i];
      if (IsHighSurrogate(unit) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
         char32_t low = in[++i];
         AppendUtf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
         AppendUtf8(*out, 0xFFFD);
         exact = false;
      } else {
         AppendUtf8(*out, unit);
      }
   }
   return exact;
}

inline std::string Utf16ToUtf8(const std::u16string &in) {
   std::string out;
   Utf16ToUtf8(in, &out);
   return out;
}

// Strict UTF-8 decoding: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
inline bool Utf8ToUtf16(const std::string &in, std::u16string *out) {
   out->clear();
   out->reserve(in.size());
   size_t i = 0;
   while (i < in.size()) {
      auto byte = static_cast<unsigned char>(in[i]);
      size_t extra = 0;
      char32_t cp = 0;
      char32_t least = 0;
      if (byte < 0x80) {
         cp = byte;
      } else if ((byte & 0xE0) == 0xC0) {
         extra = 1;
         cp = byte & 0x1Fu;
         least = 0x80;
      } else if ((byte & 0xF0) == 0xE0) {
         extra = 2;
         cp = byte & 0x0Fu;
         least = 0x800;
      } else if ((byte & 0xF8) == 0xF0) {
         extra = 3;
         cp = byte & 0x07u;
         least = 0x10000;
      } else {
         return false;
      }
      if (in.size() - i <= extra) {
         return false;
      }
      for (size_t k = 1; k <= extra; ++k) {
         auto next = static_cast<unsigned char>(in[i + k]);
         if ((next & 0xC0) != 0x80) {
            return false;
         }
         cp = (cp << 6) | (next & 0x3Fu);
      }
      if (cp < least || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
         return false;
      }
      if (cp >= 0x10000) {
         cp -= 0x10000;
         *out += static_cast<char16_t>(0xD800 + (cp >> 10));
         *out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
         *out += static_cast<char16_t>(cp);
      }
      i += extra + 1;
   }
   return true;
}

// Names compare with ASCII letters folded to upper case, as the registry and LSA do for the
// characters that matter here; everything else compares exactly.
inline std::u16string FoldName(const std::u16string &name) {
   std::u16string folded(name);
   for (char16_t &unit : folded) {
      if (unit >= u'a' && unit <= u'z') {
         unit = static_cast<char16_t>(unit - (u'a' - u'A'));
      }
   }
   return folded;
}

} // namespace win32subset
