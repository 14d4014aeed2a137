// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "AutologonSetRequestDecoder.h"

#include "AutologonSecret.h"
#include "halvik/hostlib.h"

namespace {

// The payload's first string, the user name, follows the version and the body's present flag.
constexpr uint32_t kUserNameAt = 8;

uint32_t WordAt(const char *payload, uint32_t offset) {
   const auto *bytes = reinterpret_cast<const unsigned char *>(payload) + offset;
   return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The password's byte count, the word after the user name and its padding. Only for a payload
// whose password was decoded: its count was read, and the user name's bound held before.
uint32_t PasswordBytes(const char *payload) {
   const uint32_t userName = WordAt(payload, kUserNameAt);
   return WordAt(payload, kUserNameAt + 4 + userName + (4 - userName % 4) % 4);
}

} // namespace

AutologonSetRequestDecoder::~AutologonSetRequestDecoder() {
   if (!streamMade) {
      return;
   }
   // The decoded password is the host library's copy; wipe it before the library frees it.
   if (message.body != nullptr && message.body->password != nullptr) {
      AutologonWipe(message.body->password, passwordBytes);
   }
   xdr_free(AutologonXdrProc<AutologonSetRequest, xdr_AutologonSetRequest>, &message);
   XDR_DESTROY(&stream);
}

bool AutologonSetRequestDecoder::Decode(const RpcRequest *request) {
   // The count is the low 32 bits of the slot, whatever the host keeps above them; with no
   // bytes at all, argLength - 1 would wrap.
   const auto argLength = static_cast<uint32_t>(request->argLength);
   if (argLength == 0) {
      return false;
   }
   // The decode direction only reads the bytes.
   const char *payload = request->argBytes + 1;
   xdrmem_create(&stream, const_cast<char *>(payload), argLength - 1, XDR_DECODE);
   streamMade = true;
   const bool decoded = xdr_AutologonSetRequest(&stream, &message) != FALSE;
   if (message.body != nullptr && message.body->password != nullptr) {
      passwordBytes = PasswordBytes(payload);
   }
   return decoded;
}
