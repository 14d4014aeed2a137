// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Byte vectors and XDR routines shared by the stream tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "halvik/xdr.h"

using Bytes = std::vector<unsigned char>;

inline Bytes Word(uint32_t value) {
   return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
           static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
   Bytes all;
   for (const Bytes &part : parts) {
      all.insert(all.end(), part.begin(), part.end());
   }
   return all;
}

inline Bytes Text(const std::string &text) {
   return Bytes(text.begin(), text.end());
}

// A decode stream over a copy of the bytes, which it keeps alive.
struct DecodeStream {
   explicit DecodeStream(Bytes bytes) : storage(std::move(bytes)) {
      xdrmem_create(&stream, reinterpret_cast<char *>(storage.data()), static_cast<uint32_t>(storage.size()),
                    XDR_DECODE);
   }
   Bytes storage;
   XDR stream;
};

constexpr uint32_t kTextBound = 64;

inline bool_t XdrText(XDR *stream, void *text) {
   return xdr_string(stream, static_cast<char **>(text), kTextBound);
}

// A record with a string, as a plug-in's optional data would look.
struct Record {
   char *name;
   enum_t kind;
};

inline bool_t XdrRecord(XDR *stream, void *object) {
   Record *record = static_cast<Record *>(object);
   return xdr_string(stream, &record->name, kTextBound) && xdr_enum(stream, &record->kind);
}

inline bool_t XdrOptionalRecord(XDR *stream, void *pointer) {
   return xdr_pointer(stream, static_cast<char **>(pointer), sizeof(Record), XdrRecord);
}
