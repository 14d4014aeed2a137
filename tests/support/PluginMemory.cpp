// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "PluginMemory.h"

#if defined(_WIN32)
#include <cstdio>
#include <cstdlib>

#include "ImportPatch.h"
#else
#include "AllocationWatch.h"
#endif

namespace testsupport {

#if defined(_WIN32)
namespace {

size_t gFailAtLeast = 0;

// Where the plug-in's malloc comes from: the C run-time it was built for.
#if defined(_UCRT)
constexpr char kHeapDll[] = "api-ms-win-crt-heap-l1-1-0.dll";
#else
constexpr char kHeapDll[] = "msvcrt.dll";
#endif

void *LimitedMalloc(size_t bytes) {
   return bytes >= gFailAtLeast ? nullptr : std::malloc(bytes);
}

} // namespace

struct PluginMemoryLimit::Route {
   ImportPatch patch;
};

PluginMemoryLimit::PluginMemoryLimit(const void *pluginBase, size_t failAtLeastBytes) {
   gFailAtLeast = failAtLeastBytes;
   route_.reset(new Route{{pluginBase, kHeapDll, "malloc", reinterpret_cast<const void *>(&LimitedMalloc)}});
   // A limit that routes nothing would let every case that relies on it pass untested.
   if (!route_->patch.Applied()) {
      std::fprintf(stderr, "PluginMemoryLimit: the plug-in imports no malloc from %s\n", kHeapDll);
      std::abort();
   }
}

bool PluginMemoryLimit::Possible() {
   return true;
}
#else
struct PluginMemoryLimit::Route {
   AllocationWatch watch;
};

namespace {

// Only the plug-in's own allocations, not those of its host or of the Win32 subset.
AllocationFaults PluginAtLeast(const void *pluginBase, size_t bytes) {
   AllocationFaults faults = AllocationFaults::AtLeast(bytes);
   faults.module = pluginBase;
   return faults;
}

} // namespace

PluginMemoryLimit::PluginMemoryLimit(const void *pluginBase, size_t failAtLeastBytes)
    : route_(new Route{AllocationWatch(PluginAtLeast(pluginBase, failAtLeastBytes))}) {}

bool PluginMemoryLimit::Possible() {
   return AllocationWatch::Reaches();
}
#endif

PluginMemoryLimit::~PluginMemoryLimit() = default;

} // namespace testsupport
