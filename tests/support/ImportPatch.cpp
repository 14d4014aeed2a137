// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "ImportPatch.h"

#include <windows.h>

#include <cstring>

namespace testsupport {

namespace {

// Import slots may lie in a read-only page, so the page is made writable for the store and then
// gets its former protection back. VirtualProtect needs somewhere to put the old value, hence the
// reused variable in the second call.
void WriteSlot(const void **slot, const void *value) {
   DWORD protection = 0;
   VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
   *slot = value;
   VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

// Walks the PE headers of the mapped image, where each table is given as an offset from the
// module's base. Null means that no import matched.
const void **FindSlot(const void *module, const char *dll, const char *function) {
   const auto *base = static_cast<const BYTE *>(module);
   const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
   const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
   const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
   if (imports.VirtualAddress == 0) {
      return nullptr;
   }
   for (const auto *entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
        entry->Name != 0; ++entry) {
      // DLL names match regardless of case, function names only exactly.
      if (_stricmp(reinterpret_cast<const char *>(base + entry->Name), dll) != 0) {
         continue;
      }
      // Two parallel arrays: the first keeps the names, while the loader has overwritten the
      // second with addresses. The name found at index i therefore belongs to slot i.
      const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA64 *>(base + entry->OriginalFirstThunk);
      auto *slots = reinterpret_cast<IMAGE_THUNK_DATA64 *>(const_cast<BYTE *>(base) + entry->FirstThunk);
      for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
         // An import by ordinal carries no name to compare.
         if (IMAGE_SNAP_BY_ORDINAL64(names[i].u1.Ordinal)) {
            continue;
         }
         const auto *byName =
             reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
         if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0) {
            return reinterpret_cast<const void **>(&slots[i].u1.Function);
         }
      }
   }
   return nullptr;
}

} // namespace

ImportPatch::ImportPatch(const void *module, const char *dll, const char *function, const void *replacement)
    : slot_(FindSlot(module, dll, function)) {
   if (slot_ != nullptr) {
      original_ = *slot_;
      WriteSlot(slot_, replacement);
   }
}

// Puts back what the slot held at construction, so the module must still be mapped, and patches
// stacked on one slot must go in reverse order.
ImportPatch::~ImportPatch() {
   if (slot_ != nullptr) {
      WriteSlot(slot_, original_);
   }
}

const char *PatchImports(const void *module, const char *dll, std::initializer_list<ImportRoute> routes,
                         std::vector<std::unique_ptr<ImportPatch>> &patches) {
   const char *missing = nullptr;
   // A miss does not stop the loop: with three routes and only the second missing, `patches` grows
   // by three and the second name is returned.
   for (const ImportRoute &route : routes) {
      patches.push_back(std::make_unique<ImportPatch>(module, dll, route.function, route.replacement));
      if (!patches.back()->Applied() && missing == nullptr) {
         missing = route.function;
      }
   }
   return missing;
}

} // namespace testsupport
