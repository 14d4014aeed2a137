// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdarg.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "CaseTable.h"
#include "Format.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;

// Checks how halvik::FormatHostLine expands printf-style directives, above all where it has its
// own rules: %S reads UTF-16 and writes UTF-8, and l stands for 32 bits on every platform. This
// variadic wrapper packs the arguments into the va_list the formatter takes. Each table row pairs
// a function making one such call with the exact text it must give, and a single parameterized
// test runs them all.
std::string Format(const char *format, ...) {
   va_list args;
   va_start(args, format);
   std::string line = halvik::FormatHostLine(format, args);
   va_end(args);
   return line;
}

// A directive the formatter does not handle is copied as written and takes no argument. With
// "%y|%u" and 5 the result is "%y|5"; had %y consumed the 5, %u would read an argument that was
// never passed.
struct FormatCase {
   const char *name;
   // The arguments differ in number and type from row to row, so a row holds a function. The
   // lambdas capture nothing and therefore convert to this plain pointer.
   std::string (*run)();
   std::string expected;
};

class FormatHostLine : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatHostLine, MatchesTheWindowsRunTime) {
   EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// 0xD800 is a high surrogate that needs a low one after it, but 'B' follows. The formatter puts
// U+FFFD, bytes EF BF BD, in its place and goes on with 'B' instead of dropping it.
const uint16_t kLoneSurrogate[] = {'A', 0xD800, 'B', 0};

// clang-format off
const FormatCase kCases[] = {
   // %S takes UTF-16 and prints UTF-8.
   {"WideAscii", [] { return Format("%S", u"abc"); }, "abc"},
   {"WideNonBmp", [] { return Format("<%S>", u"a\U0001F600b"); }, "<a\xF0\x9F\x98\x80" "b>"},
   {"WideLoneSurrogate", [] { return Format("%S", kLoneSurrogate); }, "A\xEF\xBF\xBD" "B"},
   {"WideNull", [] { return Format("%S", static_cast<const char16_t *>(nullptr)); }, "(null)"},
   // 'l' is 32 bits.
   {"LongHexAllOnes", [] { return Format("%lx", uint32_t{0xFFFFFFFF}); }, "ffffffff"},
   {"LongHexAlternateAllOnes", [] { return Format("%#lx", uint32_t{0xFFFFFFFF}); }, "0xffffffff"},
   {"LongHexAlternateZero", [] { return Format("%#lx", uint32_t{0}); }, "0"},
   {"LongUnsignedAllOnes", [] { return Format("%lu", uint32_t{0xFFFFFFFF}); }, "4294967295"},
   {"LongUnsignedZero", [] { return Format("%lu", uint32_t{0}); }, "0"},
   {"LongThenNext", [] { return Format("%lx %u", uint32_t{0xDEADBEEF}, 7u); }, "deadbeef 7"},
   {"Hex", [] { return Format("%x|%#x", 0xA1u, 0xA1u); }, "a1|0xa1"},
   {"Unsigned", [] { return Format("%u", 3000000000u); }, "3000000000"},
   // The rest.
   {"Narrow", [] { return Format("%s: %s.", "RegistryKey::Open", ""); }, "RegistryKey::Open: ."},
   {"NarrowNull", [] { return Format("%s", static_cast<const char *>(nullptr)); }, "(null)"},
   {"Percent", [] { return Format("100%% %u", 1u); }, "100% 1"},
   {"UnknownTakesNoArgument", [] { return Format("%y|%u", 5u); }, "%y|5"},
   // What no caller writes takes no argument either, so the directives after it still read theirs.
   {"UnwrittenTakesNoArgument", [] { return Format("%d|%ld|%5u|%llu|%ls|%#u|%p|%X|%c|%u", 9u); },
    "%d|%ld|%5u|%llu|%ls|%#u|%p|%X|%c|9"},
   {"TrailingPercent", [] { return Format("50%"); }, "50%"},
   {"TextAsIs", [] { return Format("a\tb\n"); }, "a\tb\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Directives, FormatHostLine, ::testing::ValuesIn(kCases), NameOfRow());

} // namespace
