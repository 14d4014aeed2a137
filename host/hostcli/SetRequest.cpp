// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "SetRequest.h"

#include <cstring>

#include "Password.h"
#include "halvik/hostlib.h"
#include "standin/wipe.h"

namespace hostcli {

namespace {

constexpr uint32_t kMaxString = static_cast<uint32_t>(kMaxFieldBytes);
// Version and presence words, then two strings, each a count word and at most 256 bytes.
constexpr uint32_t kMaxMessage = 4 + 4 + 2 * (4 + kMaxString);

} // namespace

SetRequest::SetRequest(const std::string &userName, const char *password) {
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      return;
   }
   // Grown to the largest message before the password goes in: a later growth would leave a
   // copy of it in the block that it frees.
   const bool reserved = stream.x_ops->x_inline(&stream, kMaxMessage) != nullptr &&
                         stream.x_ops->x_setpostn(&stream, 0) != FALSE;
   enum_t version = 1;
   bool_t present = TRUE;
   // Encoding only reads the texts.
   char *user = const_cast<char *>(userName.c_str());
   char *secret = const_cast<char *>(password);
   const bool encoded = reserved && xdr_enum(&stream, &version) && xdr_bool(&stream, &present) &&
                        xdr_string(&stream, &user, kMaxString) && xdr_string(&stream, &secret, kMaxString);
   auto *message = static_cast<uint8_t *>(DynXdr_Get(&stream));
   if (encoded && message != nullptr) {
      const uint32_t size = XDR_GETPOS(&stream);
      bytes_.assign(size_t{1} + size, 0); // the leading byte is 0
      std::memcpy(bytes_.data() + 1, message, size);
   }
   if (reserved && message != nullptr) {
      standin::Wipe(message, kMaxMessage);
   }
   DynXdr_Destroy(&stream, TRUE);
}

SetRequest::~SetRequest() {
   standin::Wipe(bytes_.data(), bytes_.size());
}

} // namespace hostcli
