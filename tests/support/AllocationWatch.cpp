// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace testsupport {

namespace {

// Enough for the few allocations of one armed call; later ones still count and still fail.
constexpr size_t kRecordCapacity = 4096;

// "The nth from arming" has the shape of standin::NthCall, but not its engine: this runs inside
// the program's malloc and operator new, where taking that engine's lock or letting it allocate
// would re-enter the allocator. One atomic count per watch serves instead.
std::atomic<bool> gArmed{false};
std::atomic<size_t> gNth{0};
std::atomic<size_t> gAtLeastBytes{0};
std::atomic<const void *> gModule{nullptr};
std::atomic<ReleaseObserver> gReleaseObserver{nullptr};
std::atomic<size_t> gCount{0};
std::atomic<size_t> gSizes[kRecordCapacity];

// Set while the watch copies its own record, which must not land in that record.
thread_local bool tInsideWatch = false;

bool FromModule(const void *caller) {
   const void *module = gModule.load(std::memory_order_relaxed);
   if (module == nullptr) {
      return true;
   }
#if defined(_WIN32)
   (void)caller;
   return false;
#else
   Dl_info info = {};
   return dladdr(caller, &info) != 0 && info.dli_fbase == module;
#endif
}

// Counts one allocation asked for by code at `caller`; true when it must fail.
bool Fails(size_t size, const void *caller) {
   if (!gArmed.load(std::memory_order_acquire) || tInsideWatch || !FromModule(caller)) {
      return false;
   }
   const size_t index = gCount.fetch_add(1);
   if (index < kRecordCapacity) {
      gSizes[index].store(size, std::memory_order_relaxed);
   }
   const size_t nth = gNth.load(std::memory_order_relaxed);
   const size_t atLeast = gAtLeastBytes.load(std::memory_order_relaxed);
   return (nth != 0 && index + 1 == nth) || (atLeast != 0 && size >= atLeast);
}

void *Allocate(size_t size, const void *caller) noexcept {
   if (Fails(size, caller)) {
      return nullptr;
   }
   return std::malloc(size != 0 ? size : 1);
}

void Release(void *block, size_t size, const void *caller) noexcept {
   if (ReleaseObserver observer = gReleaseObserver.load(std::memory_order_acquire)) {
      observer(block, size, caller);
   }
   std::free(block);
}

void *AllocateOrThrow(size_t size, const void *caller) {
   void *block = Allocate(size, caller);
   if (block == nullptr) {
      throw std::bad_alloc();
   }
   return block;
}

} // namespace

AllocationWatch::AllocationWatch(AllocationFaults faults) {
   gNth.store(faults.nth);
   gAtLeastBytes.store(faults.atLeastBytes);
   gModule.store(faults.module);
   gCount.store(0);
   gArmed.store(true, std::memory_order_release);
}

AllocationWatch::~AllocationWatch() {
   gArmed.store(false, std::memory_order_release);
   gNth.store(0);
   gAtLeastBytes.store(0);
   gModule.store(nullptr);
}

std::vector<size_t> AllocationWatch::Requested() const {
   tInsideWatch = true;
   std::vector<size_t> sizes;
   const size_t count = gCount.load();
   for (size_t i = 0; i < count && i < kRecordCapacity; ++i) {
      sizes.push_back(gSizes[i].load(std::memory_order_relaxed));
   }
   tInsideWatch = false;
   return sizes;
}

void SetReleaseObserver(ReleaseObserver observer) {
   gReleaseObserver.store(observer, std::memory_order_release);
}

bool AllocationWatch::Reaches() {
   static const bool reaches = [] {
      AllocationWatch probe;
      ::operator delete(::operator new(1));
      return gCount.load() != 0;
   }();
   return reaches;
}

} // namespace testsupport

// Never inlined, not even into this file's own calls: a tool that replaces operator new by its
// address (valgrind does) must see every call, or blocks would cross between its allocator and
// malloc.
#define ALLOCATION_WATCH_REPLACEMENT __attribute__((noinline))
#define ALLOCATION_CALLER __builtin_return_address(0)

ALLOCATION_WATCH_REPLACEMENT void *operator new(size_t size) {
   return testsupport::AllocateOrThrow(size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void *operator new[](size_t size) {
   return testsupport::AllocateOrThrow(size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void *operator new(size_t size, const std::nothrow_t &) noexcept {
   return testsupport::Allocate(size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void *operator new[](size_t size, const std::nothrow_t &) noexcept {
   return testsupport::Allocate(size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete(void *block) noexcept {
   testsupport::Release(block, 0, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete[](void *block) noexcept {
   testsupport::Release(block, 0, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete(void *block, size_t size) noexcept {
   testsupport::Release(block, size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete[](void *block, size_t size) noexcept {
   testsupport::Release(block, size, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete(void *block, const std::nothrow_t &) noexcept {
   testsupport::Release(block, 0, ALLOCATION_CALLER);
}

ALLOCATION_WATCH_REPLACEMENT void operator delete[](void *block, const std::nothrow_t &) noexcept {
   testsupport::Release(block, 0, ALLOCATION_CALLER);
}
