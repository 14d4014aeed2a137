// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A command's handler called straight, with a request the way the host lays it out but without
// the host service's checks around it; an owned reply is freed as the host would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostService.h"

namespace bench {

inline RpcCommandHandler FindHandler(const hostservice::HostService &host, const std::string &command) {
   for (const hostservice::CommandRow &row : host.Tables().commands) {
      if (row.name == command) {
         return row.handler;
      }
   }
   return nullptr;
}

inline Bool CallHandler(RpcCommandHandler handler, const std::vector<uint8_t> &args) {
   RpcRequest request = {};
   request.argBytes = reinterpret_cast<const char *>(args.data());
   request.argLength = args.size();
   const Bool result = handler(&request);
   if (result == TRUE && request.replyOwned == TRUE) {
      std::free(const_cast<char *>(request.reply));
   }
   return result;
}

} // namespace bench
