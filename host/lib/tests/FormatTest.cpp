/*
 * Runs halvik::FormatHostLine over a table of printf directives, one test per row. A row's lambda
 * hands a format and its arguments to the variadic wrapper, which packs them into the va_list that
 * the formatter takes, and the returned text must equal the row's expected text. The rows share no
 * changing state, so their order does not matter. The expectations pin down Windows behaviour that
 * a native C library may not share, such as %p giving upper-case digits without a prefix.
 */
#include <stdarg.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "CaseTable.h"
#include "Format.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;

// Arguments passed through the ellipsis undergo the default promotions, so a char or short arrives
// as an int and the formatter has to narrow it again. For "%hd" with 70000 the whole int gets
// here, and only its low 16 bits may print: 70000 - 65536 = 4464.
std::string Format(const char *format, ...) {
   va_list args;
   va_start(args, format);
   // The callee may consume args, after which its position is indeterminate, so nothing but va_end
   // may follow. A second pass would need its own va_copy or va_start.
   std::string line = halvik::FormatHostLine(format, args);
   va_end(args);
   return line;
}

struct FormatCase {
   const char *name;
   // A plain function pointer, so a row's lambda cannot capture anything; the arrays it uses must
   // live at namespace scope.
   std::string (*run)();
   // Compared byte for byte, hence the UTF-8 escapes. Field width counts bytes too: in "[%4S]" the
   // one character U+00E9 becomes two bytes, which leaves 4 - 2 = 2 blanks, not three.
   std::string expected;
};

class FormatHostLine : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatHostLine, MatchesTheWindowsRunTime) {
   EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// 0xD800 opens a surrogate pair but 'B' does not complete it. The formatter must print U+FFFD (EF
// BF BD) for the lone half and still print 'B' rather than swallow it.
const uint16_t kLoneSurrogate[] = {'A', 0xD800, 'B', 0};
// With no NUL at the end, the precision is all that ends the read: "%.2S" takes 'x' and 'y' and
// stops. A formatter that measured the string first would run past the array.
const uint16_t kUnterminated[] = {'x', 'y', 'z'};

// clang-format off
const FormatCase kCases[] = {
   // %S and its relatives take UTF-16 and print UTF-8.
   {"WideAscii", [] { return Format("%S", u"abc"); }, "abc"},
   {"WideNonBmp", [] { return Format("<%S>", u"a\U0001F600b"); }, "<a\xF0\x9F\x98\x80" "b>"},
   {"WideLoneSurrogate", [] { return Format("%S", kLoneSurrogate); }, "A\xEF\xBF\xBD" "B"},
   {"WideNull", [] { return Format("%S", static_cast<const char16_t *>(nullptr)); }, "(null)"},
   {"WidePrecisionReadsNoFurther", [] { return Format("%.2S", kUnterminated); }, "xy"},
   {"WideWidth", [] { return Format("[%4S]", u"\u00E9"); }, "[  \xC3\xA9]"},
   {"LongS", [] { return Format("%ls", u"wide"); }, "wide"},
   {"ShortCapitalS", [] { return Format("%hS", "narrow"); }, "narrow"},
   {"WideChar", [] { return Format("%lc|%C", 0xE9, 0x20AC); }, "\xC3\xA9|\xE2\x82\xAC"},
   // 'l' is 32 bits.
   {"LongHexAllOnes", [] { return Format("%lx", uint32_t{0xFFFFFFFF}); }, "ffffffff"},
   {"LongHexAlternateAllOnes", [] { return Format("%#lx", uint32_t{0xFFFFFFFF}); }, "0xffffffff"},
   {"LongHexAlternateZero", [] { return Format("%#lx", uint32_t{0}); }, "0"},
   {"LongUnsignedAllOnes", [] { return Format("%lu", uint32_t{0xFFFFFFFF}); }, "4294967295"},
   {"LongUnsignedZero", [] { return Format("%lu", uint32_t{0}); }, "0"},
   {"LongSignedIs32Bits", [] { return Format("%ld", int32_t{-1}); }, "-1"},
   {"LongThenNext", [] { return Format("%lX %d", uint32_t{0xDEADBEEF}, 7); }, "DEADBEEF 7"},
   {"Unsigned", [] { return Format("%u", 3000000000u); }, "3000000000"},
   {"NegativeDecimal", [] { return Format("%d", -42); }, "-42"},
   {"MostNegativeInt", [] { return Format("%i", INT32_MIN); }, "-2147483648"},
   {"LongLongMin", [] { return Format("%lld", INT64_MIN); }, "-9223372036854775808"},
   {"I64Max", [] { return Format("%I64u", UINT64_MAX); }, "18446744073709551615"},
   {"I64Hex", [] { return Format("%I64X", uint64_t{0x123456789ABCDEF0}); }, "123456789ABCDEF0"},
   {"I32", [] { return Format("%I32d", -5); }, "-5"},
   {"SizeT", [] { return Format("%zu", size_t{1} << 40); }, "1099511627776"},
   {"Short", [] { return Format("%hd", 70000); }, "4464"},
   {"Char", [] { return Format("%hhd %hhu", 200, 300); }, "-56 44"},
   {"Octal", [] { return Format("%o %#o %#o", 8u, 8u, 0u); }, "10 010 0"},
   // Flags, width and precision.
   {"Width", [] { return Format("[%5d]", 42); }, "[   42]"},
   {"LeftJustified", [] { return Format("[%-5d]", 42); }, "[42   ]"},
   {"ZeroPadAfterSign", [] { return Format("[%05d]", -42); }, "[-0042]"},
   {"ZeroPadAfterPrefix", [] { return Format("[%#010x]", 255u); }, "[0x000000ff]"},
   {"ZeroIgnoredWithPrecision", [] { return Format("[%08.3d]", 7); }, "[     007]"},
   {"ZeroIgnoredWhenLeft", [] { return Format("[%-05d]", 7); }, "[7    ]"},
   {"Plus", [] { return Format("[%+d|%+d]", 5, -5); }, "[+5|-5]"},
   {"Space", [] { return Format("[% d]", 5); }, "[ 5]"},
   {"PlusOverSpace", [] { return Format("[%+ d]", 5); }, "[+5]"},
   {"Precision", [] { return Format("[%.3d]", 7); }, "[007]"},
   {"ZeroPrecisionZero", [] { return Format("[%.0d]", 0); }, "[]"},
   {"AlternateUpperHex", [] { return Format("%#X", 255u); }, "0XFF"},
   {"StarWidth", [] { return Format("[%*d]", 4, 7); }, "[   7]"},
   {"NegativeStarWidth", [] { return Format("[%*d]", -4, 7); }, "[7   ]"},
   {"StarPrecision", [] { return Format("[%.*s]", 2, "abcdef"); }, "[ab]"},
   {"NegativeStarPrecision", [] { return Format("[%.*d]", -1, 7); }, "[7]"},
   {"StringWidth", [] { return Format("[%5s|%-4s]", "ab", "c"); }, "[   ab|c   ]"},
   {"StringPrecision", [] { return Format("[%.2s]", "abcdef"); }, "[ab]"},
   {"NarrowNull", [] { return Format("%s", static_cast<const char *>(nullptr)); }, "(null)"},
   {"Characters", [] { return Format("[%c%c|%3c]", 'o', 'k', 'x'); }, "[ok|  x]"},
   // The rest.
   {"Percent", [] { return Format("100%% %d", 1); }, "100% 1"},
   {"Pointer", [] { return Format("%p", reinterpret_cast<void *>(uintptr_t{0xABCDEF})); }, "0000000000ABCDEF"},
   {"NullPointer", [] { return Format("%p", static_cast<void *>(nullptr)); }, "0000000000000000"},
   {"UnknownTakesNoArgument", [] { return Format("%y|%d", 5); }, "%y|5"},
   {"TrailingPercent", [] { return Format("50%"); }, "50%"},
   {"TextAsIs", [] { return Format("a\tb\n"); }, "a\tb\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Directives, FormatHostLine, ::testing::ValuesIn(kCases), NameOfRow());

// Two digits per pointer byte: 0xABCDEF has six digits and is expected behind ten zeros.
static_assert(sizeof(void *) == 8, "the pointer cases expect 16 hex digits");

} // namespace
