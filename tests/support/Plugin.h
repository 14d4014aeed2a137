// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Where the plug-in binary under test is.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string PluginPath() {
   const char *path = std::getenv("AUTOLOGON_PLUGIN");
   return path != nullptr ? path : AUTOLOGON_PLUGIN_PATH;
}

} // namespace testsupport
