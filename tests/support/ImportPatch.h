// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Points one import of a loaded Windows module at another function for the owner's lifetime,
// by rewriting the module's import address table, and restores it afterwards.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

namespace testsupport {

// A function's address as an import table holds it: the replacement an ImportPatch takes.
template <typename Function>
const void *FunctionAddress(Function function) {
   return reinterpret_cast<const void *>(function);
}

class ImportPatch {
public:
   // `module` is the loaded image's base; `dll` and `function` name the import to replace.
   ImportPatch(const void *module, const char *dll, const char *function, const void *replacement);
   ~ImportPatch();
   ImportPatch(const ImportPatch &) = delete;
   ImportPatch &operator=(const ImportPatch &) = delete;

   // False when the module does not import that function from that DLL.
   bool Applied() const { return slot_ != nullptr; }

private:
   const void **slot_ = nullptr;
   const void *original_ = nullptr;
};

// One import of a DLL by name, and the function that takes its place.
struct ImportRoute {
   const char *function;
   const void *replacement;
};

// Adds a patch per route of `dll`'s imports to `patches`. Returns the first function that the
// module does not import from that DLL, or null when every route applied.
const char *PatchImports(const void *module, const char *dll, std::initializer_list<ImportRoute> routes,
                         std::vector<std::unique_ptr<ImportPatch>> &patches);

} // namespace testsupport
