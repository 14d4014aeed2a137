// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The secret wide string wipes its characters when it goes, a short one too: up to 7 units live
// inside the string object itself, where no allocator and so no watch of freed blocks sees them.
#include <cstdint>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "AutologonSecret.h"
#include "CaseTable.h"

namespace {

using casetable::NameOfRow;
using casetable::PrintTo;

struct InlineCase {
   const char *name;
   const WCHAR *password;
};

class SecretWStringInline : public ::testing::TestWithParam<InlineCase> {};

// The string is built in an array of bytes and destroyed there; the array outlives it, so its
// bytes may be read afterwards (a character type may read any storage). They are read through
// volatile glvalues: to the optimiser a destroyed object's bytes are dead, and it could
// otherwise assume anything of them, as it may drop stores made just before the end of a life.
TEST_P(SecretWStringInline, WipesTheCharactersThatLiveInsideTheObject) {
   const WCHAR *password = GetParam().password;
   const size_t bytes = WCharTraits::length(password) * sizeof(WCHAR);
   alignas(SecretWString) unsigned char storage[sizeof(SecretWString)] = {};
   auto *secret = new (storage) SecretWString(password);

   const auto characters = reinterpret_cast<std::uintptr_t>(secret->data());
   const auto start = reinterpret_cast<std::uintptr_t>(storage);
   ASSERT_TRUE(characters >= start && characters + bytes <= start + sizeof(storage))
       << "the characters are not inside the object: a heap block, which the allocator wipes";
   const size_t at = characters - start;
   ASSERT_EQ(std::memcmp(storage + at, password, bytes), 0);

   secret->~SecretWString();
   const volatile unsigned char *left = storage;
   for (size_t i = at; i < at + bytes; ++i) {
      EXPECT_EQ(left[i], 0U) << "byte " << i - at << " of the characters";
   }
}

INSTANTIATE_TEST_SUITE_P(Secret, SecretWStringInline,
                         ::testing::Values(InlineCase{"OneUnit", WIDE("x")},
                                           InlineCase{"FourUnits", WIDE("pa$s")},
                                           InlineCase{"SevenUnitsTheMostThatFit", WIDE("s3cr3t!")}),
                         NameOfRow());

} // namespace
