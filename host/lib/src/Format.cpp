/*
 * Turns a printf-style format and its arguments into one string. FormatInto copies literal runs
 * and hands each '%' to ParseDirective, which collects flags, sizes and length, and then to
 * Convert, which fetches the value and picks a Put function. Those build the text of one field,
 * and Pad adds the fill. All steps draw from one va_list through a pointer, so arguments must be
 * taken in exactly the order of the format: a '*' width, a '*' precision, then the value.
 */
#include "Format.h"

#include <stddef.h>
#include <stdint.h>

#include "standin/utf.h"

namespace halvik {
namespace {

// Keeps a stray huge width or precision from asking for gigabytes.
constexpr int kMaxFieldSize = 1 << 16;

enum class Length { None, Char, Short, Bits32, Bits64, Max, Size, Ptrdiff, Wide };

struct Directive {
   bool left = false;
   bool plus = false;
   bool space = false;
   bool alternate = false;
   bool zero = false;
   int width = 0;
   int precision = -1; // none
   Length length = Length::None;
};

// Consumes all digits but stops accumulating at the limit, so the value cannot overflow: "70000"
// reaches 70000 and is returned as 65536. Without any digit the result is 0, which makes "%.s"
// mean precision 0.
int ReadNumber(const char *&cursor) {
   int value = 0;
   while (*cursor >= '0' && *cursor <= '9') {
      if (value < kMaxFieldSize) {
         value = value * 10 + (*cursor - '0');
      }
      ++cursor;
   }
   return value < kMaxFieldSize ? value : kMaxFieldSize;
}

int Clamp(int value) {
   return value < kMaxFieldSize ? value : kMaxFieldSize;
}

// Writes one field. The lead is a sign or base prefix, kept apart so that zeros go between it and
// the digits: "%05d" with -42 has lead "-", body "42" and fill 2, giving "-0042". Left alignment
// wins over the zero flag, and a field that is already wide enough is never cut.
void Pad(std::string &out, const std::string &lead, const std::string &body, const Directive &directive,
         bool zeroAllowed) {
   const size_t used = lead.size() + body.size();
   const size_t width = static_cast<size_t>(directive.width);
   const size_t fill = width > used ? width - used : 0;
   if (directive.left) {
      out += lead;
      out += body;
      out.append(fill, ' ');
   } else if (directive.zero && zeroAllowed) {
      out += lead;
      out.append(fill, '0');
      out += body;
   } else {
      out.append(fill, ' ');
      out += lead;
      out += body;
   }
}

// Takes sign and magnitude separately, so one routine serves signed and unsigned values in every
// base.
void PutInteger(std::string &out, const Directive &directive, bool negative, uint64_t magnitude,
                unsigned base, bool upper, bool isSigned) {
   const char *digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
   std::string digits;
   // Zero produces no digits here. The default minimum of 1 then turns it into "0", while an
   // explicit precision of 0 leaves it empty.
   for (uint64_t rest = magnitude; rest != 0; rest /= base) {
      digits.insert(digits.begin(), digitSet[rest % base]);
   }
   const size_t minimum = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : 1;
   if (digits.size() < minimum) {
      digits.insert(0, minimum - digits.size(), '0');
   }
   std::string lead;
   if (isSigned) {
      if (negative) {
         lead = "-";
      } else if (directive.plus) {
         lead = "+";
      } else if (directive.space) {
         lead = " ";
      }
   }
   if (directive.alternate) {
      // Octal gets a leading zero only if it lacks one: 8 becomes "010", and a zero printed with
      // precision 0 becomes "0".
      if (base == 8 && (digits.empty() || digits[0] != '0')) {
         digits.insert(digits.begin(), '0');
      } else if (base == 16 && magnitude != 0) {
         lead += upper ? "0X" : "0x";
      }
   }
   // An explicit precision switches the zero flag off: "%08.3d" with 5 gives "005" behind five
   // spaces.
   Pad(out, lead, digits, directive, directive.precision < 0);
}

static_assert(sizeof(intmax_t) == sizeof(long long), "%j takes the same argument as %ll on both platforms");

// The va_list travels by pointer: on Windows it is a plain pointer, so a copy would not advance.
int64_t FetchSigned(Length length, va_list *args) {
   switch (length) {
   case Length::Char:
      // Variadic calls promote char and short to int, so an int is fetched and then narrowed:
      // "%hhd" with 300 prints 44.
      return static_cast<signed char>(va_arg(*args, int));
   case Length::Short:
      return static_cast<short>(va_arg(*args, int));
   case Length::Bits64:
   case Length::Max:
      return va_arg(*args, long long);
   case Length::Size:
   case Length::Ptrdiff:
      return va_arg(*args, ptrdiff_t);
   case Length::None:
   // A plain 'l' means 32 bits, as long has on Windows, even where the native long is wider.
   case Length::Bits32:
   case Length::Wide:
      break;
   }
   return va_arg(*args, int32_t);
}

// The unsigned twin of FetchSigned; the widths must stay the same in both, or later arguments
// would be read from the wrong place.
uint64_t FetchUnsigned(Length length, va_list *args) {
   switch (length) {
   case Length::Char:
      return static_cast<unsigned char>(va_arg(*args, unsigned int));
   case Length::Short:
      return static_cast<unsigned short>(va_arg(*args, unsigned int));
   case Length::Bits64:
   case Length::Max:
      return va_arg(*args, unsigned long long);
   case Length::Size:
   case Length::Ptrdiff:
      return va_arg(*args, size_t);
   case Length::None:
   case Length::Bits32:
   case Length::Wide:
      break;
   }
   return va_arg(*args, uint32_t);
}

void PutNarrowString(std::string &out, const Directive &directive, const char *text) {
   if (text == nullptr) {
      text = "(null)";
   }
   size_t length = 0;
   const size_t limit = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX;
   // The limit is tested before the character is read, so "%.3s" works on three characters without
   // a terminator. The "(null)" text is cut by precision too.
   while (length < limit && text[length] != '\0') {
      ++length;
   }
   // The zero flag applies to text as well: "%05s" with "ab" gives "000ab".
   Pad(out, std::string(), std::string(text, length), directive, true);
}

void PutWideString(std::string &out, const Directive &directive, const uint16_t *units) {
   if (units == nullptr) {
      PutNarrowString(out, directive, nullptr);
      return;
   }
   // Precision counts UTF-16 units; nothing past it is read, so a cut pair leaves a lone surrogate.
   size_t count = 0;
   const size_t limit = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX;
   while (count < limit && units[count] != 0) {
      ++count;
   }
   std::string body;
   standin::AppendUtf8(body, units, count);
   // Pad measures the converted bytes, so the width counts bytes here while the precision counted
   // units.
   Pad(out, std::string(), body, directive, true);
}

void PutCharacter(std::string &out, const Directive &directive, bool wide, int value) {
   std::string body;
   if (wide) {
      const uint16_t unit = static_cast<uint16_t>(value);
      standin::AppendUtf8(body, &unit, 1);
   } else {
      // A value of 0 still adds one NUL byte, so the result may contain NULs and its size must be
      // used, not strlen.
      body.assign(1, static_cast<char>(value));
   }
   Pad(out, std::string(), body, directive, true);
}

// Reads flags, width, precision and length modifier; the cursor ends on the conversion letter.
Directive ParseDirective(const char *&cursor, va_list *args) {
   Directive directive;
   // Flags may come in any order and repeat. A leading '0' is taken here, so a width never starts
   // with one.
   for (;; ++cursor) {
      if (*cursor == '-') {
         directive.left = true;
      } else if (*cursor == '+') {
         directive.plus = true;
      } else if (*cursor == ' ') {
         directive.space = true;
      } else if (*cursor == '#') {
         directive.alternate = true;
      } else if (*cursor == '0') {
         directive.zero = true;
      } else {
         break;
      }
   }
   if (*cursor == '*') {
      ++cursor;
      const int width = va_arg(*args, int);
      if (width < 0) {
         directive.left = true;
         // A negative '*' width means left alignment with its absolute value. INT32_MIN is handled
         // apart because its negation does not fit an int.
         directive.width = width == INT32_MIN ? kMaxFieldSize : Clamp(-width);
      } else {
         directive.width = Clamp(width);
      }
   } else {
      directive.width = ReadNumber(cursor);
   }
   if (*cursor == '.') {
      ++cursor;
      if (*cursor == '*') {
         ++cursor;
         const int precision = va_arg(*args, int);
         // A negative '*' precision counts as none given.
         directive.precision = precision < 0 ? -1 : Clamp(precision);
      } else {
         directive.precision = ReadNumber(cursor);
      }
   }
   switch (*cursor) {
   case 'h':
      ++cursor;
      directive.length = Length::Short;
      if (*cursor == 'h') {
         ++cursor;
         directive.length = Length::Char;
      }
      break;
   case 'l':
      ++cursor;
      directive.length = Length::Bits32;
      if (*cursor == 'l') {
         ++cursor;
         directive.length = Length::Bits64;
      }
      break;
   case 'w':
      ++cursor;
      directive.length = Length::Wide;
      break;
   case 'j':
      ++cursor;
      directive.length = Length::Max;
      break;
   case 'z':
      ++cursor;
      directive.length = Length::Size;
      break;
   case 't':
      ++cursor;
      directive.length = Length::Ptrdiff;
      break;
   case 'I':
      ++cursor;
      // The && stops at a terminator, so a format ending in "%I" is not read past its end. A bare
      // 'I' means pointer size.
      if (cursor[0] == '6' && cursor[1] == '4') {
         cursor += 2;
         directive.length = Length::Bits64;
      } else if (cursor[0] == '3' && cursor[1] == '2') {
         cursor += 2;
         directive.length = Length::Bits32;
      } else {
         directive.length = Length::Size;
      }
      break;
   default:
      break;
   }
   return directive;
}

// Returns false for a conversion it does not know, which then takes no argument.
bool Convert(std::string &out, char conversion, const Directive &directive, va_list *args) {
   const Length length = directive.length;
   switch (conversion) {
   case 'd':
   case 'i': {
      const int64_t value = FetchSigned(length, args);
      // Negating as unsigned is defined for the smallest int64_t too, whose magnitude has no
      // signed counterpart.
      const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      PutInteger(out, directive, value < 0, magnitude, 10, false, true);
      return true;
   }
   case 'u':
      PutInteger(out, directive, false, FetchUnsigned(length, args), 10, false, false);
      return true;
   case 'o':
      PutInteger(out, directive, false, FetchUnsigned(length, args), 8, false, false);
      return true;
   case 'x':
   case 'X':
      PutInteger(out, directive, false, FetchUnsigned(length, args), 16, conversion == 'X', false);
      return true;
   case 'p': {
      // The run-time prints every hex digit of the pointer, in upper case.
      Directive pointer = directive;
      // The precision forces leading zeros: with 8-byte pointers, null prints as sixteen zeros.
      pointer.precision = static_cast<int>(2 * sizeof(void *));
      const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(*args, void *));
      PutInteger(out, pointer, false, value, 16, true, false);
      return true;
   }
   case 'c':
   case 'C': {
      // The capital letter reverses the default: %C is wide unless 'h' is given, %c is narrow
      // unless 'l' or 'w' is. %S and %s follow the same rule.
      const bool wide =
          conversion == 'C' ? length != Length::Short : (length == Length::Bits32 || length == Length::Wide);
      PutCharacter(out, directive, wide, va_arg(*args, int));
      return true;
   }
   case 's':
   case 'S': {
      const bool wide =
          conversion == 'S' ? length != Length::Short : (length == Length::Bits32 || length == Length::Wide);
      if (wide) {
         PutWideString(out, directive, va_arg(*args, const uint16_t *));
      } else {
         PutNarrowString(out, directive, va_arg(*args, const char *));
      }
      return true;
   }
   // Takes no argument and ignores any width, so "%5%" prints a single '%'.
   case '%':
      out += '%';
      return true;
   default:
      return false;
   }
}

void FormatInto(std::string &out, const char *format, va_list *list) {
   for (const char *cursor = format; *cursor != '\0';) {
      if (*cursor != '%') {
         const char *run = cursor;
         while (*cursor != '\0' && *cursor != '%') {
            ++cursor;
         }
         out.append(run, static_cast<size_t>(cursor - run));
         continue;
      }
      // The start is kept so that a directive Convert rejects can be copied whole: "%y" comes out
      // as "%y".
      const char *start = cursor++;
      const Directive directive = ParseDirective(cursor, list);
      if (*cursor != '\0' && Convert(out, *cursor, directive, list)) {
         ++cursor;
      } else {
         // At the end of the format there is no letter to step over, and moving on would pass the
         // terminator. A format of "100%" therefore ends with its '%' copied.
         if (*cursor != '\0') {
            ++cursor;
         }
         out.append(start, static_cast<size_t>(cursor - start));
      }
   }
}

} // namespace

std::string FormatHostLine(const char *format, va_list args) {
   std::string out;
   if (format == nullptr) {
      return out;
   }
   va_list list;
   // Where va_list is an array type, the parameter is really a pointer and &args would have the
   // wrong type; a local copy has the right one.
   va_copy(list, args);
   try {
      FormatInto(out, format, &list);
   } catch (...) {
      // The copy must be ended on the exception path too, as growing the string can throw.
      va_end(list);
      throw;
   }
   va_end(list);
   return out;
}

} // namespace halvik
