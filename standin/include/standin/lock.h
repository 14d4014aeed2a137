// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The one lock of the stand-ins and the tests' support. mingw-w64's win32 thread model has no
// std::mutex, so Windows builds take an SRW lock; both initialise statically, which keeps globals
// safe before main(). Held through Hold, a std::lock_guard.
#pragma once

#include <mutex>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace standin {

class Lock {
public:
   constexpr Lock() noexcept = default;
   Lock(const Lock &) = delete;
   Lock &operator=(const Lock &) = delete;

#if defined(_WIN32)
   void lock() noexcept {
      AcquireSRWLockExclusive(&lock_);
   }
   void unlock() noexcept {
      ReleaseSRWLockExclusive(&lock_);
   }

private:
   SRWLOCK lock_ = SRWLOCK_INIT;
#else
   // std::mutex::lock throws only when the system refuses, which it does not for a plain mutex.
   void lock() noexcept {
      mutex_.lock();
   }
   void unlock() noexcept {
      mutex_.unlock();
   }

private:
   std::mutex mutex_;
#endif
};

using Hold = std::lock_guard<Lock>;

} // namespace standin
