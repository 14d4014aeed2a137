// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The password is a secret: every copy the plug-in makes of it is wiped before it is freed,
// by the copy's owner, with a wipe the optimiser may not drop.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "Win32.h"

// Writes zeros through a volatile pointer: the stores count as observable, so they stay.
inline void AutologonWipe(void *bytes, size_t count) {
   auto *cursor = static_cast<volatile unsigned char *>(bytes);
   while (count-- != 0) {
      *cursor++ = 0;
   }
}

// An allocator that wipes every block it gives back, so that a secret string leaves nothing
// behind when it grows or goes.
template <typename T>
struct WipingAllocator {
   using value_type = T;
   WipingAllocator() = default;
   template <typename U>
   WipingAllocator(const WipingAllocator<U> &) noexcept {}
   T *allocate(size_t count) { return std::allocator<T>().allocate(count); }
   void deallocate(T *block, size_t count) noexcept {
      AutologonWipe(block, count * sizeof(T));
      std::allocator<T>().deallocate(block, count);
   }
   template <typename U>
   bool operator==(const WipingAllocator<U> &) const noexcept {
      return true;
   }
   template <typename U>
   bool operator!=(const WipingAllocator<U> &) const noexcept {
      return false;
   }
};

// A wide string that holds a secret; it also wipes its inline characters when it goes.
class SecretWString : public std::basic_string<WCHAR, WCharTraits, WipingAllocator<WCHAR>> {
public:
   using std::basic_string<WCHAR, WCharTraits, WipingAllocator<WCHAR>>::basic_string;
   SecretWString(const SecretWString &) = delete;
   SecretWString &operator=(const SecretWString &) = delete;
   ~SecretWString() { AutologonWipe(data(), size() * sizeof(WCHAR)); }
};
