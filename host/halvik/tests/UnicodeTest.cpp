// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseTable.h"
#include "HostTest.h"
#include "halvik/hostlib.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using Units = std::vector<uint16_t>;

// The result of Unicode_GetAllocBytes as units, read as little-endian bytes up to the NUL unit.
Units ReadUtf16Le(const void *text) {
   // Reading single bytes keeps the result independent of the host's byte order and of the
   // alignment of the text.
   const unsigned char *bytes = static_cast<const unsigned char *>(text);
   Units units;
   for (;; bytes += 2) {
      // The low byte comes first: 3D D8 gives 0xD83D.
      const uint16_t unit = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
      if (unit == 0) {
         return units;
      }
      units.push_back(unit);
   }
}

// An absent expectation means the text must be refused with null, while an empty Units means it is
// accepted and gives no units. The row Empty relies on that difference.
struct ToUtf16Case {
   const char *name;
   std::string text;
   std::optional<Units> expected; // none: the text is refused
};

using ToUtf16 = HostParamTest<ToUtf16Case>;

TEST_P(ToUtf16, ConvertsOnlyWellFormedUtf8) {
   void *result = Unicode_GetAllocBytes(GetParam().text.c_str(), HALVIK_ENCODING_UTF16LE);
   if (!GetParam().expected) {
      EXPECT_EQ(result, nullptr);
      // Null when the test passes. If a conversion was wrongly accepted, this keeps the failing
      // test from leaking its result too.
      free(result);
      return;
   }
   ASSERT_NE(result, nullptr);
   EXPECT_EQ(ReadUtf16Le(result), *GetParam().expected);
   free(result);
}

// The rows sit on both sides of the limits. F4 8F BF BF is U+10FFFF and gives the pair DBFF DFFF,
// while F4 90 80 80 is one code point higher and is refused. Overlong forms are refused although
// they would decode: C0 AF spells 0x2F, which fits in one byte. ED A0 80 would be the surrogate
// 0xD800, which UTF-8 may not encode.
INSTANTIATE_TEST_SUITE_P(
    Table, ToUtf16,
    ::testing::Values(ToUtf16Case{"Ascii", "Ab", Units{0x41, 0x62}}, ToUtf16Case{"Empty", "", Units{}},
                      ToUtf16Case{"Bmp", "\xC3\xA9\xE2\x82\xAC", Units{0xE9, 0x20AC}},
                      ToUtf16Case{"NonBmp", "x\xF0\x9F\x98\x80", Units{0x78, 0xD83D, 0xDE00}},
                      ToUtf16Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", Units{0xDBFF, 0xDFFF}},
                      ToUtf16Case{"OverlongTwoBytes", "\xC0\xAF", std::nullopt},
                      ToUtf16Case{"OverlongThreeBytes", "\xE0\x80\xAF", std::nullopt},
                      ToUtf16Case{"OverlongFourBytes", "\xF0\x82\x82\xAC", std::nullopt},
                      ToUtf16Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", std::nullopt},
                      ToUtf16Case{"NoContinuation", "\xC3\x28", std::nullopt},
                      ToUtf16Case{"EncodedSurrogate", "\xED\xA0\x80", std::nullopt},
                      ToUtf16Case{"TruncatedSequence", "a\xE2\x82", std::nullopt},
                      ToUtf16Case{"BeyondU10FFFF", "\xF4\x90\x80\x80", std::nullopt},
                      ToUtf16Case{"StrayContinuation", "\x80", std::nullopt}),
    NameOfRow());

struct ToUtf8Case {
   const char *name;
   Units units;
   // Since this counts bytes, two units need 4. With -1 the text runs up to its zero unit, so such
   // rows must contain one.
   ptrdiff_t length; // bytes, or -1
   std::optional<std::string> expected;
};

using ToUtf8 = HostParamTest<ToUtf8Case>;

TEST_P(ToUtf8, ConvertsOnlyWellFormedUtf16) {
   // One byte in, so that every case also reads unaligned units; only the units themselves are
   // copied, so reading past an explicit length shows under valgrind or ASan.
   const Units &units = GetParam().units;
   // One spare byte in front and two for each unit. Unit i has its low byte at 1 + 2i and its high
   // byte at 2 + 2i, which is little-endian whatever the host.
   std::vector<unsigned char> storage(1 + 2 * units.size());
   for (size_t i = 0; i < units.size(); ++i) {
      storage[1 + 2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
      storage[2 + 2 * i] = static_cast<unsigned char>(units[i] >> 8);
   }
   char *result = Unicode_AllocWithLength(storage.data() + 1, GetParam().length, HALVIK_ENCODING_UTF16LE);
   if (!GetParam().expected) {
      EXPECT_EQ(result, nullptr);
      free(result);
      return;
   }
   ASSERT_NE(result, nullptr);
   EXPECT_EQ(std::string(result), *GetParam().expected);
   free(result);
}

// An explicit length is an upper limit: 4 bytes of a, b, c give "ab", and 6 bytes of a, 0, b stop
// at the zero and give "a". A length of 2 cuts a surrogate pair in half and leaves a lone high
// surrogate, which is refused. Length 3 would split a unit, and of the negative lengths -2 is
// refused, unlike -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ToUtf8,
    ::testing::Values(ToUtf8Case{"BmpUpToNul", {0x41, 0xE9, 0x20AC, 0}, -1, "A\xC3\xA9\xE2\x82\xAC"},
                      ToUtf8Case{"NonBmpPair", {0xD83D, 0xDE00, 0}, -1, "\xF0\x9F\x98\x80"},
                      ToUtf8Case{"EmptyUpToNul", {0}, -1, ""},
                      ToUtf8Case{"ExplicitLengthShortOfTheNul", {'a', 'b', 'c', 0}, 4, "ab"},
                      ToUtf8Case{"ExplicitLengthWithoutNul", {'a', 'b'}, 4, "ab"},
                      ToUtf8Case{"ExplicitLengthStopsAtNul", {'a', 0, 'b'}, 6, "a"},
                      ToUtf8Case{"ZeroLength", {'a'}, 0, ""},
                      ToUtf8Case{"LoneHigh", {0xD800, 'A', 0}, -1, std::nullopt},
                      ToUtf8Case{"LoneHighAtTheEnd", {'A', 0xDBFF, 0}, -1, std::nullopt},
                      ToUtf8Case{"LoneLow", {0xDC00, 0}, -1, std::nullopt},
                      ToUtf8Case{"ReversedPair", {0xDE00, 0xD83D, 0}, -1, std::nullopt},
                      ToUtf8Case{"PairCutByTheLength", {0xD83D, 0xDE00}, 2, std::nullopt},
                      ToUtf8Case{"OddLength", {'a', 'b'}, 3, std::nullopt},
                      ToUtf8Case{"NegativeLength", {'a', 0}, -2, std::nullopt}),
    NameOfRow());

using Unicode = HostTest;

TEST_F(Unicode, OtherEncodingsAndNullTextAreRefused) {
   static const uint16_t kText[] = {'a', 0};
   // The text is valid in both calls, so the encoding alone must cause the refusal.
   for (const int32_t encoding : {0, 2, -1}) {
      EXPECT_EQ(Unicode_GetAllocBytes("a", encoding), nullptr) << encoding;
      EXPECT_EQ(Unicode_AllocWithLength(kText, -1, encoding), nullptr) << encoding;
   }
   EXPECT_EQ(Unicode_GetAllocBytes(nullptr, HALVIK_ENCODING_UTF16LE), nullptr);
   EXPECT_EQ(Unicode_AllocWithLength(nullptr, -1, HALVIK_ENCODING_UTF16LE), nullptr);
}

TEST_F(Unicode, RoundTrips) {
   // Mixes UTF-8 sequences of one, two, three and four bytes, so each length is converted in both
   // directions.
   const char *text = "key=\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91 \xE4\xB8\xAD";
   void *wide = Unicode_GetAllocBytes(text, HALVIK_ENCODING_UTF16LE);
   ASSERT_NE(wide, nullptr);
   // Length -1 depends on the zero unit that the first conversion puts at the end of its result.
   char *back = Unicode_AllocWithLength(wide, -1, HALVIK_ENCODING_UTF16LE);
   ASSERT_NE(back, nullptr);
   EXPECT_STREQ(back, text);
   free(back);
   free(wide);
}

} // namespace
