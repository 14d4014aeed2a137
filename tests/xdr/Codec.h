// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// What each codec program implements over its own XDR library: the plug-in's routines with the
// stand-in host, or rpcgen's routines with libtirpc. Nothing here names a library's types, so
// the two never meet.
#pragma once

#include <optional>

#include "Record.h"

namespace xdrcheck {

// Nothing when the library's routine refuses the record.
std::optional<Bytes> Encode(const Record &record);

struct Decoding {
   Record record;
   uint32_t consumed = 0;
   std::optional<Bytes> reencoded; // the decoded message, encoded again by the same library
};

// Nothing when the library's routine refuses the bytes.
std::optional<Decoding> Decode(Kind kind, const Bytes &bytes);

} // namespace xdrcheck
