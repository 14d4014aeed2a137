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

PluginMemoryLimit::PluginMemoryLimit(const void * /*pluginBase*/, size_t failAtLeastBytes)
    : route_(new Route{AllocationWatch(AllocationFaults::AtLeast(failAtLeastBytes))}) {}

bool PluginMemoryLimit::Possible() {
   return AllocationWatch::Reaches();
}
#endif

PluginMemoryLimit::~PluginMemoryLimit() = default;

} // namespace testsupport
