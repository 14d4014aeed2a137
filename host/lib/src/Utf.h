// UTF-16 decoding shared by the formatter and the conversions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace halvik {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(uint32_t unit) {
   return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(uint32_t unit) {
   return unit >= 0xDC00 && unit <= 0xDFFF;
}
inline uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
   return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends a valid code point as UTF-8. May throw std::bad_alloc.
void AppendUtf8(std::string &out, uint32_t codePoint);

// Appends units[0..count) as UTF-8, with U+FFFD for each unpaired surrogate.
void AppendUtf16Lenient(std::string &out, const uint16_t *units, size_t count);

} // namespace halvik
