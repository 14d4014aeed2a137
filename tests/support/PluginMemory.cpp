#include "PluginMemory.h"

#if defined(_WIN32)
#include <cstdlib>

#include "ImportPatch.h"
#else
#include "AllocationWatch.h"
#endif

namespace testsupport {

#if defined(_WIN32)
namespace {

size_t gFailAtLeast = 0;

void *LimitedMalloc(size_t bytes) {
   return bytes >= gFailAtLeast ? nullptr : std::malloc(bytes);
}

} // namespace

struct PluginMemoryLimit::Route {
   ImportPatch patch;
};

PluginMemoryLimit::PluginMemoryLimit(const void *pluginBase, size_t failAtLeastBytes) {
   gFailAtLeast = failAtLeastBytes;
   route_.reset(
       new Route{{pluginBase, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&LimitedMalloc)}});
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
