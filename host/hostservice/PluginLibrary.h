// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// One loaded plug-in binary: dlopen natively, LoadLibraryW on Windows. Closed when the owner
// goes, so that the next open of the same path starts from a fresh copy of its static data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "halvik/plugin.h"

namespace hostservice {

class PluginLibrary {
public:
   // Null with a message for people in `error` when the file is missing or cannot be loaded.
   static std::unique_ptr<PluginLibrary> Open(const std::string &path, std::string &error);
   ~PluginLibrary();
   PluginLibrary(const PluginLibrary &) = delete;
   PluginLibrary &operator=(const PluginLibrary &) = delete;

   // The export HalvikOnLoad by its name; null when there is none.
   HalvikOnLoadFn FindByName() const;
   // The export by ordinal; only a Windows DLL has ordinals, so natively this is null.
   HalvikOnLoadFn FindByOrdinal(uint16_t ordinal) const;
   // Where the binary is mapped, to turn addresses inside it into offsets.
   const void *Base() const { return base_; }
   const std::string &Path() const { return path_; }

private:
   PluginLibrary(void *handle, std::string path);

   void *handle_;
   const void *base_ = nullptr;
   std::string path_;
};

} // namespace hostservice
