// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// .reg text: writing a snapshot of keys and values, and parsing a file into the operations an
// import performs. Knows nothing of the live registry, so a load can be checked whole before
// any of it is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct RegFileValue {
   std::u16string name; // empty: the default value
   uint32_t type = 0;
   std::vector<uint8_t> bytes;
};

struct RegFileSection {
   std::u16string path; // full path, the root's long name first
   std::vector<RegFileValue> values;
};

// The file as regedit writes it, UTF-16LE after the byte-order mark FF FE with CRLF line ends:
// the header, then each section in the order given.
std::string FormatRegFile(const std::vector<RegFileSection> &sections);

struct RegFileOp {
   enum class Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };

   Kind kind = Kind::kCreateKey;
   size_t line = 0;                  // 1-based, for messages
   std::vector<std::u16string> path; // the components as written, the root first
   std::u16string name;
   uint32_t type = 0;
   std::vector<uint8_t> bytes;
};

// All of the text or nothing: false with "line N: what" in *error on the first fault. The root
// names are not checked here. A "REGEDIT4" file's REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ hex
// data come out as UTF-16LE, as an import stores them.
bool ParseRegFile(const std::string &text, std::vector<RegFileOp> *ops, std::string *error);

} // namespace win32
