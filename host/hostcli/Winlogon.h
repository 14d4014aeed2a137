// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The Winlogon settings as the front end shows them after a command: each value's type and
// text, and whether the secret exists. Never the secret itself.
#pragma once

#include <string>
#include <vector>

namespace hostcli {

struct ShownValue {
   std::string name;
   std::string shown; // "(absent)", REG_SZ "text", or the type and size
};

// Natively the emulated registry is loaded from `registryFile`, when given and present, and
// holds a Winlogon key, empty when the file has none, as a fresh system has. False with a
// message on a bad file.
bool PrepareRegistry(const std::string &registryFile, std::string &error);
// Saves the emulated registry to `registryFile` (natively; Windows' registry keeps itself).
bool SaveRegistry(const std::string &registryFile, std::string &error);

std::vector<ShownValue> WinlogonValues();
// "absent", "present, N bytes", or why it cannot be told (Windows: the LSA refused the read;
// under Wine, why it holds none).
std::string SecretState();

} // namespace hostcli
