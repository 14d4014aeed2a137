// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The call journal and the fault points of the host library.
#pragma once

#include <stdint.h>

namespace halvik {

// Every function the journal or the fault points know, exported ones first.
enum class HostFunction : uint8_t {
   Debug,
   Log,
   RpcChannel_SetRetVals,
   Halvik_WrapArray,
   Unicode_GetAllocBytes,
   Unicode_AllocWithLength,
   DynXdr_Create,
   DynXdr_Get,
   DynXdr_Destroy,
   xdrmem_create,
   xdr_enum,
   xdr_bool,
   xdr_string,
   xdr_pointer,
   xdr_free,
   // Stream operations: fault points only, never journaled.
   x_getlong,
   x_putlong,
   x_getbytes,
   x_putbytes,
   Count,
};

// Journals a call of an exported function and counts it; true when an armed fault makes this very
// call fail. Functions without a failure always get false.
bool EnterCall(HostFunction function) noexcept;

// Counts a call of a stream operation; true when it must refuse.
bool StreamRefuses(HostFunction operation) noexcept;

} // namespace halvik
