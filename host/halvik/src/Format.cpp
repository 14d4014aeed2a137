// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Format.h"

#include <stddef.h>
#include <stdint.h>

#include "standin/utf.h"

namespace halvik {
namespace {

void PutNumber(std::string &out, uint32_t value, uint32_t base) {
   char digits[10];
   size_t count = 0;
   do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
   } while (value != 0);
   while (count > 0) {
      out += digits[--count];
   }
}

void PutWideString(std::string &out, const uint16_t *units) {
   if (units == nullptr) {
      out += "(null)";
      return;
   }
   size_t count = 0;
   while (units[count] != 0) {
      ++count;
   }
   standin::AppendUtf8(out, units, count);
}

// One directive, `%[#][l]conversion`; false for one that no caller writes, which then takes no
// argument. The va_list travels by pointer: on Windows it is a plain pointer, so a copy would not
// advance.
bool Convert(std::string &out, bool alternate, bool isLong, char conversion, va_list *args) {
   const bool number = conversion == 'u' || conversion == 'x';
   if ((alternate && conversion != 'x') || (isLong && !number)) {
      return false;
   }
   switch (conversion) {
   case 'u':
      PutNumber(out, va_arg(*args, uint32_t), 10);
      return true;
   case 'x': {
      const uint32_t value = va_arg(*args, uint32_t);
      if (alternate && value != 0) {
         out += "0x";
      }
      PutNumber(out, value, 16);
      return true;
   }
   case 's': {
      const char *text = va_arg(*args, const char *);
      out += text != nullptr ? text : "(null)";
      return true;
   }
   case 'S':
      PutWideString(out, va_arg(*args, const uint16_t *));
      return true;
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
      const char *start = cursor++;
      const bool alternate = *cursor == '#';
      cursor += alternate ? 1 : 0;
      const bool isLong = *cursor == 'l';
      cursor += isLong ? 1 : 0;
      if (*cursor == '\0' || !Convert(out, alternate, isLong, *cursor, list)) {
         // Copied as it stands, up to and with the character not understood.
         if (*cursor != '\0') {
            ++cursor;
         }
         out.append(start, static_cast<size_t>(cursor - start));
      } else {
         ++cursor;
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
   va_copy(list, args);
   try {
      FormatInto(out, format, &list);
   } catch (...) {
      va_end(list);
      throw;
   }
   va_end(list);
   return out;
}

} // namespace halvik
