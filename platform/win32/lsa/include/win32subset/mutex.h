// The lock of the journal and the LSA store. mingw-w64 with the win32 thread model has no
// std::mutex, so on Windows a slim reader/writer lock stands in; std::lock_guard works with both.
#pragma once

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace win32subset {

#ifdef _WIN32
class Mutex {
public:
   Mutex() = default;
   Mutex(const Mutex &) = delete;
   Mutex &operator=(const Mutex &) = delete;

   void lock() { AcquireSRWLockExclusive(&lock_); }
   void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
   SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using Mutex = std::mutex;
#endif

} // namespace win32subset
