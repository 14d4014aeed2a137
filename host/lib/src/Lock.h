// The library's lock. The win32 thread model of mingw-w64 has no std::mutex, so Windows builds use
// an SRW lock; both kinds initialise statically, which keeps globals safe before main().
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <mutex>
#endif

namespace halvik {

class Lock {
public:
   constexpr Lock() noexcept = default;
   Lock(const Lock &) = delete;
   Lock &operator=(const Lock &) = delete;

#if defined(_WIN32)
   void Acquire() noexcept {
      AcquireSRWLockExclusive(&lock_);
   }
   void Release() noexcept {
      ReleaseSRWLockExclusive(&lock_);
   }

private:
   SRWLOCK lock_ = SRWLOCK_INIT;
#else
   // std::mutex::lock only throws when the system refuses, which it does not for a plain mutex.
   void Acquire() noexcept {
      mutex_.lock();
   }
   void Release() noexcept {
      mutex_.unlock();
   }

private:
   std::mutex mutex_;
#endif
};

class Hold {
public:
   explicit Hold(Lock &lock) noexcept : lock_(lock) { lock_.Acquire(); }
   ~Hold() { lock_.Release(); }
   Hold(const Hold &) = delete;
   Hold &operator=(const Hold &) = delete;

private:
   Lock &lock_;
};

} // namespace halvik
