// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The DLL links the C++ run-time statically; these replace the parts of it whose defaults would
// pull most of the library in. libstdc++'s default terminate handler prints the escaping
// exception's demangled type (the whole demangler), and its helpers that throw the standard
// exceptions carry every exception class with its strings. Nothing may escape to the host, and
// a string that cannot grow has run out of memory, which the plug-in handles as std::bad_alloc.
// Its exception allocator keeps an emergency pool that a static constructor fills at load, with
// a destructor registered through atexit: the DLL runs no constructors, so the allocator here
// keeps its reserve in zero-initialised static storage instead.
#include <cxxabi.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
   std::abort();
}

} // namespace __gnu_cxx

namespace {

// Room for the run-time's header in front of each thrown object: at least its
// __cxa_refcounted_exception (160 bytes in GCC 12's x86-64 build), and a multiple of 16, so
// that the object keeps malloc's alignment. The run-time finds the header by its own size,
// counted back from the object, so a larger room only costs bytes.
constexpr size_t kHeaderRoom = 256;
// When malloc fails, the plug-in's std::bad_alloc still needs its block: one per thread that
// may be throwing at once is plenty for a host that calls from a few threads.
constexpr size_t kReserveSlots = 4;
constexpr size_t kReserveObjectBytes = 64;

struct alignas(16) ReserveSlot {
   unsigned char bytes[kHeaderRoom + kReserveObjectBytes];
};
ReserveSlot gReserve[kReserveSlots];
std::atomic<bool> gReserveTaken[kReserveSlots];

void *TakeReserve(size_t bytes) {
   if (bytes > sizeof(ReserveSlot)) {
      return nullptr;
   }
   for (size_t i = 0; i < kReserveSlots; ++i) {
      if (!gReserveTaken[i].exchange(true, std::memory_order_acquire)) {
         return gReserve[i].bytes;
      }
   }
   return nullptr;
}

} // namespace

// The exception run-time's per-thread globals: the C++ ABI's __cxa_eh_globals, the stack of
// caught exceptions and the count of uncaught ones. libstdc++ keeps them in emulated TLS, whose
// block a thread gets from malloc at its first throw, aborting the process when malloc fails:
// the one moment a throw must not need memory. Native TLS has the loader make each thread's copy
// and free it when the thread ends (TlsDirectory.cpp).
namespace {

struct EhGlobals {
   void *caughtExceptions;
   unsigned int uncaughtExceptions;
};
thread_local EhGlobals tEhGlobals;

} // namespace

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals *__cxa_get_globals() noexcept {
   return reinterpret_cast<__cxa_eh_globals *>(&tEhGlobals);
}

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() noexcept {
   return reinterpret_cast<__cxa_eh_globals *>(&tEhGlobals);
}

} // namespace __cxxabiv1

extern "C" void *__cxa_allocate_exception(size_t thrownSize) noexcept {
   size_t bytes = kHeaderRoom + thrownSize;
   void *block = bytes < thrownSize ? nullptr : std::malloc(bytes);
   if (block == nullptr) {
      block = TakeReserve(bytes);
   }
   if (block == nullptr) {
      std::terminate();
   }
   std::memset(block, 0, kHeaderRoom);
   return static_cast<unsigned char *>(block) + kHeaderRoom;
}

extern "C" void __cxa_free_exception(void *thrown) noexcept {
   unsigned char *block = static_cast<unsigned char *>(thrown) - kHeaderRoom;
   for (size_t i = 0; i < kReserveSlots; ++i) {
      if (block == gReserve[i].bytes) {
         gReserveTaken[i].store(false, std::memory_order_release);
         return;
      }
   }
   std::free(block);
}

namespace std {

void __throw_bad_alloc() {
   throw std::bad_alloc();
}

void __throw_bad_array_new_length() {
   throw std::bad_alloc();
}

void __throw_length_error(const char * /*what*/) {
   throw std::bad_alloc();
}

// A null text or a position past the end: the plug-in's code never asks for either.
void __throw_logic_error(const char * /*what*/) {
   std::abort();
}

void __throw_out_of_range_fmt(const char * /*format*/, ...) {
   std::abort();
}

} // namespace std
