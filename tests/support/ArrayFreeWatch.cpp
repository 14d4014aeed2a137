// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Natively the test program defines g_array_free itself: a plug-in loaded later binds to the
// program's definition first, which records the array and calls GLib's own. A Windows DLL binds
// its imports at load, so there the watch rewrites the plug-in's import of g_array_free.
#include "ArrayFreeWatch.h"

#include <glib.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace testsupport {

namespace {

// A watch is opened and read by one test thread; the frees it records happen on that thread.
bool gWatching = false;
std::vector<FreedArray> gFreed;

using ArrayFreeFn = gchar *(*)(GArray *, gboolean);

void Record(GArray *array) {
   if (gWatching && array != nullptr) {
      gFreed.push_back({g_array_get_element_size(array), array->len});
   }
}

#if defined(_WIN32)
gchar *RecordingArrayFree(GArray *array, gboolean freeSegment) {
   Record(array);
   return g_array_free(array, freeSegment);
}
#else
ArrayFreeFn RealArrayFree() {
   static ArrayFreeFn real = [] {
      void *symbol = dlsym(RTLD_NEXT, "g_array_free");
      ArrayFreeFn function = nullptr;
      static_assert(sizeof(function) == sizeof(symbol), "function and data pointers have one size");
      __builtin_memcpy(&function, &symbol, sizeof(function));
      return function;
   }();
   return real;
}
#endif

} // namespace

ArrayFreeWatch::ArrayFreeWatch(const void *pluginBase) {
   gFreed.clear();
   gWatching = true;
#if defined(_WIN32)
   patch_ = std::make_unique<ImportPatch>(pluginBase, "libglib-2.0-0.dll", "g_array_free",
                                          reinterpret_cast<const void *>(&RecordingArrayFree));
#else
   (void)pluginBase;
#endif
}

ArrayFreeWatch::~ArrayFreeWatch() {
   gWatching = false;
}

std::vector<FreedArray> ArrayFreeWatch::Freed() const {
   return gFreed;
}

} // namespace testsupport

#if !defined(_WIN32)
extern "C" gchar *g_array_free(GArray *array, gboolean freeSegment) {
   testsupport::Record(array);
   return testsupport::RealArrayFree()(array, freeSegment);
}
#endif
