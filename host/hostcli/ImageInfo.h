// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// What a Windows plug-in image says of itself: its version resource, and the C run-time that its
// `free` and the host library's `malloc` come from. The two must be one, or the plug-in frees the
// host library's texts into a heap that is not theirs.
#pragma once

#include <string>
#include <vector>

namespace hostcli {

struct VersionField {
   std::string name;
   std::string value; // UTF-8; empty when the resource lacks it
};

// The string table of the image's VERSIONINFO, in the order Explorer shows it; empty when the
// image has no version resource.
std::vector<VersionField> ReadVersionResource(const void *module);

// What a symbol store files an image and its PDB under: "autoLogon.dll/" with the image's
// TimeDateStamp (%08X) and SizeOfImage (%x), and the PDB's file name with its GUID and age, as the
// image's CodeView record gives them. pdbName is empty when the image has no such record.
struct SymbolKeys {
   std::string imageKey;
   std::string pdbName;
   std::string pdbKey;
};

SymbolKeys ReadSymbolKeys(const void *module);

// The DLL that `module` imports `function` from, in lower case; empty when it does not.
std::string ImportingDll(const void *module, const char *function);

// "msvcrt" or "ucrt" for a C run-time DLL's name, else the name itself.
std::string RunTimeOf(const std::string &dll);

} // namespace hostcli
