// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Fault injection for the global operator new of a test program. Linking AllocationWatch.cpp
// replaces the program's operator new and delete (plain, array, nothrow and sized forms) with
// ones that forward to malloc and free; while a watch is armed, the allocations it picks fail
// (std::bad_alloc, or null from the nothrow forms) and every size asked for is recorded.
// Over-aligned forms stay the run-time's own: they pair only with each other.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

// Which allocations an armed watch makes fail; both rules may be combined.
struct AllocationFaults {
   size_t nth = 0;          // the nth allocation from arming (1: the next one); 0: none
   size_t atLeastBytes = 0; // every allocation of at least this many bytes; 0: none
   // When set, only allocations made by code of the shared object mapped at this base count
   // (natively: a plug-in's own allocations, not its host's).
   const void *module = nullptr;

   static AllocationFaults Nth(size_t n) { return {n, 0, nullptr}; }
   static AllocationFaults AtLeast(size_t bytes) { return {0, bytes, nullptr}; }
};

// Arms the faults for its lifetime. One watch at a time; allocations on every thread count.
class AllocationWatch {
public:
   explicit AllocationWatch(AllocationFaults faults = {});
   ~AllocationWatch();
   AllocationWatch(const AllocationWatch &) = delete;
   AllocationWatch &operator=(const AllocationWatch &) = delete;

   // The sizes asked for since arming, in order, failed ones included. The copy it returns is
   // not itself recorded.
   std::vector<size_t> Requested() const;

   // False when the program's allocations never reach the watch: a tool such as valgrind put
   // its own operator new in place of the program's. Tests that need a failure cannot run then.
   static bool Reaches();
};

// Called with every block the program's operator delete frees (its size when the caller gave
// one, else 0) and the address of the code that freed it. Null: nobody listens.
using ReleaseObserver = void (*)(const void *block, size_t size, const void *caller);
void SetReleaseObserver(ReleaseObserver observer);

} // namespace testsupport
