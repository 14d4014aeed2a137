// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Stand-ins for the plug-in's imports that return at once, the way the real calls end under
// Wine here. With them in place a command costs only its own work and the host library's; with
// the logging ones too, not even the host library's log lines.
#pragma once

#include <memory>
#include <vector>

#include "ImportPatch.h"

namespace bench {

enum class Stubs { None, Win32, Win32AndLogging };

class ImportStubs {
public:
   ImportStubs(const void *plugin, Stubs stubs);
   ImportStubs(const ImportStubs &) = delete;
   ImportStubs &operator=(const ImportStubs &) = delete;

   // False when the plug-in does not import one of the functions replaced.
   bool Complete() const;

private:
   std::vector<std::unique_ptr<testsupport::ImportPatch>> patches_;
};

} // namespace bench
