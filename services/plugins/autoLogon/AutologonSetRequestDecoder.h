// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Decodes a set request from the host's argument bytes and, at the end of its scope, releases
// what decoding allocated (the password wiped first) and the stream, in that order.
#pragma once

#include <cstdint>

#include "AutologonMessages.h"
#include "halvik/plugin.h"

class AutologonSetRequestDecoder {
public:
   AutologonSetRequestDecoder() = default;
   ~AutologonSetRequestDecoder();
   AutologonSetRequestDecoder(const AutologonSetRequestDecoder &) = delete;
   AutologonSetRequestDecoder &operator=(const AutologonSetRequestDecoder &) = delete;

   // The payload is the bytes after the first argument byte, which is never examined. False
   // when they hold no well-formed message; a request with no argument bytes at all holds none.
   [[nodiscard]] bool Decode(const RpcRequest *request);

   // The decoded message; after a failed decode, whatever decoding got to.
   AutologonSetRequest &Message() { return message; }

private:
   XDR stream = {};
   bool streamMade = false;
   AutologonSetRequest message = {};
   // The bytes decoding copied into the password, as the wire counts them: a NUL among them
   // would stop a count by the text short.
   uint32_t passwordBytes = 0;
};
