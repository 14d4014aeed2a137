// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Records the GLib arrays that g_array_free releases while a watch is open, as the row size and
// row count each held, so that a test can tell which table a plug-in freed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include "ImportPatch.h"
#endif

namespace testsupport {

struct FreedArray {
   uint32_t rowSize;
   uint32_t rowCount;
   bool operator==(const FreedArray &other) const {
      return rowSize == other.rowSize && rowCount == other.rowCount;
   }
};

class ArrayFreeWatch {
public:
   // Watches the frees of the plug-in mapped at `pluginBase`.
   explicit ArrayFreeWatch(const void *pluginBase);
   ~ArrayFreeWatch();
   ArrayFreeWatch(const ArrayFreeWatch &) = delete;
   ArrayFreeWatch &operator=(const ArrayFreeWatch &) = delete;

   std::vector<FreedArray> Freed() const;

private:
#if defined(_WIN32)
   std::unique_ptr<ImportPatch> patch_;
#endif
};

} // namespace testsupport
