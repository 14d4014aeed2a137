// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Shared by the XDR routines and the stream kinds of this library.
#pragma once

#include <stdint.h>

#include "halvik/xdr.h"

namespace halvik {

// True for a stream made by xdrmem_create; its x_handy holds the bytes left.
bool IsMemoryStream(const XDR *stream) noexcept;

inline uint32_t ReadBigEndian32(const unsigned char *bytes) {
   return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
          (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

inline void WriteBigEndian32(unsigned char *bytes, uint32_t value) {
   bytes[0] = static_cast<unsigned char>(value >> 24);
   bytes[1] = static_cast<unsigned char>(value >> 16);
   bytes[2] = static_cast<unsigned char>(value >> 8);
   bytes[3] = static_cast<unsigned char>(value);
}

// A long carries 32 bits on the wire whatever its size; decoding sign-extends, as ONC does.
inline uint32_t WordFromLong(long value) {
   return static_cast<uint32_t>(value);
}
inline long LongFromWord(uint32_t word) {
   return static_cast<long>(static_cast<int32_t>(word));
}

} // namespace halvik
