// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Runs the plug-in out of memory: while an owner lives, the plug-in's allocations of at least a
// given size fail. Natively the program's own operator new does it (the plug-in binds to it);
// a Windows DLL carries its C++ run-time inside, so there its malloc import is routed instead.
#pragma once

#include <cstddef>
#include <memory>

namespace testsupport {

class PluginMemoryLimit {
public:
   PluginMemoryLimit(const void *pluginBase, size_t failAtLeastBytes);
   ~PluginMemoryLimit();
   PluginMemoryLimit(const PluginMemoryLimit &) = delete;
   PluginMemoryLimit &operator=(const PluginMemoryLimit &) = delete;

   // False where a tool such as valgrind took over the allocator, and no failure can be made.
   static bool Possible();

private:
   struct Route;
   std::unique_ptr<Route> route_;
};

} // namespace testsupport
