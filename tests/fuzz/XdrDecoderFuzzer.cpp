// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// fuzz_xdr_decoder: the host library's XDR decoding, driven by a small program at the front of
// the input and run over a memory stream on the bytes after it:
//   byte 0        the number of steps, modulo 32
//   each step     one byte; its low two bits pick the routine:
//     0 xdr_enum, 1 xdr_bool,
//     2 xdr_string; two more bytes give the bound (big-endian, 0xFFFF: UINT32_MAX); bit 2 set
//       decodes into a caller's block of exactly bound + 1 bytes instead of a new copy
//     3 xdr_pointer to a Node (a bool, two strings, a pointer to the next Node); bits 2-7 are the
//       bound of its strings
// Every step runs, also after one failed; at the end everything decoded goes to xdr_free, and
// LeakSanitizer reports what it missed. Each step's result is checked against the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "halvik/control.h"
#include "halvik/xdr.h"

namespace {

struct Node {
   bool_t flag;
   char *name;
   char *note;
   Node *next;
};

// The bound of a Node's strings for the step being run; xdrproc_t has no room for it.
uint32_t gNodeBound = 0;

bool_t XdrNode(XDR *stream, void *object);

bool_t XdrNodePointer(XDR *stream, void *object) {
   return xdr_pointer(stream, static_cast<char **>(object), sizeof(Node), XdrNode);
}

bool_t XdrNode(XDR *stream, void *object) {
   auto *node = static_cast<Node *>(object);
   return xdr_bool(stream, &node->flag) && xdr_string(stream, &node->name, gNodeBound) &&
          xdr_string(stream, &node->note, gNodeBound) && XdrNodePointer(stream, &node->next);
}

// Freeing ignores the bound.
bool_t XdrAnyString(XDR *stream, void *object) {
   return xdr_string(stream, static_cast<char **>(object), UINT32_MAX);
}

uint32_t WordAt(const uint8_t *bytes) {
   return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// A decoded chain: every node's strings present and within the bound, every flag 0 or 1.
void CheckChain(const Node *node, uint32_t bound) {
   for (; node != nullptr; node = node->next) {
      FUZZ_CHECK(node->flag == TRUE || node->flag == FALSE);
      FUZZ_CHECK(node->name != nullptr && std::strlen(node->name) <= bound);
      FUZZ_CHECK(node->note != nullptr && std::strlen(node->note) <= bound);
   }
}

constexpr uint32_t kLargestCallerBlock = 4096;

struct Program {
   std::vector<uint8_t> steps;
   std::vector<uint32_t> bounds; // one per string step, in order
   const uint8_t *data = nullptr;
   size_t size = 0;
};

Program Read(const uint8_t *input, size_t size) {
   Program program;
   size_t at = 0;
   const size_t count = size != 0 ? input[at++] % 32 : 0;
   for (size_t i = 0; i < count && at < size; ++i) {
      const uint8_t step = input[at++];
      if ((step & 3) == 2) {
         if (size - at < 2) {
            break;
         }
         const uint32_t bound = (uint32_t{input[at]} << 8) | input[at + 1];
         at += 2;
         program.bounds.push_back(bound == 0xFFFF ? UINT32_MAX : bound);
      }
      program.steps.push_back(step);
   }
   program.data = input + at;
   program.size = size - at;
   return program;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
   HostFault_Reset();
   const Program program = Read(input, size);
   const uint8_t *data = program.data;
   const uint32_t total = static_cast<uint32_t>(program.size);
   std::unique_ptr<char[]> bytes = fuzzsupport::ExactCopy(program.data, program.size);

   XDR stream = {};
   xdrmem_create(&stream, bytes.get(), total, XDR_DECODE);

   std::vector<char *> texts;
   std::vector<Node *> chains;
   size_t nextBound = 0;
   for (const uint8_t step : program.steps) {
      const uint32_t at = XDR_GETPOS(&stream);
      FUZZ_CHECK(at <= total && stream.x_handy == total - at);
      const uint32_t left = total - at;
      switch (step & 3) {
      case 0: {
         enum_t value = 0;
         const bool ok = xdr_enum(&stream, &value) != FALSE;
         FUZZ_CHECK(ok == (left >= 4));
         FUZZ_CHECK(XDR_GETPOS(&stream) == (ok ? at + 4 : at));
         FUZZ_CHECK(!ok || value == static_cast<enum_t>(WordAt(data + at)));
         break;
      }
      case 1: {
         bool_t value = 7;
         const bool ok = xdr_bool(&stream, &value) != FALSE;
         FUZZ_CHECK(ok == (left >= 4));
         FUZZ_CHECK(XDR_GETPOS(&stream) == (ok ? at + 4 : at));
         FUZZ_CHECK(!ok || value == (WordAt(data + at) != 0 ? TRUE : FALSE));
         break;
      }
      case 2: {
         const uint32_t bound = program.bounds[nextBound++];
         char *callerBlock = nullptr;
         if ((step & 4) != 0 && bound <= kLargestCallerBlock) {
            callerBlock = static_cast<char *>(std::malloc(size_t{bound} + 1));
            FUZZ_CHECK(callerBlock != nullptr);
            std::memset(callerBlock, 0x5A, size_t{bound} + 1);
         }
         char *text = callerBlock;
         const bool ok = xdr_string(&stream, &text, bound) != FALSE;
         texts.push_back(text); // also after a failure, which may leave the text linked
         const uint64_t count = left >= 4 ? WordAt(data + at) : 0;
         const bool fits = left >= 4 && count <= bound &&
                           left - 4 >= count + fuzzsupport::Padding(static_cast<uint32_t>(count));
         FUZZ_CHECK(ok == fits);
         FUZZ_CHECK(callerBlock == nullptr || text == callerBlock);
         if (ok) {
            FUZZ_CHECK(XDR_GETPOS(&stream) ==
                       at + 4 + count + fuzzsupport::Padding(static_cast<uint32_t>(count)));
            FUZZ_CHECK(text != nullptr);
            const size_t length = std::strlen(text);
            FUZZ_CHECK(length <= bound && length <= count);
            FUZZ_CHECK(std::memcmp(text, data + at + 4, length) == 0);
            FUZZ_CHECK(length == count || data[at + 4 + length] == 0);
         }
         break;
      }
      default: {
         gNodeBound = step >> 2;
         Node *chain = nullptr;
         const bool ok = XdrNodePointer(&stream, &chain) != FALSE;
         chains.push_back(chain);
         if (ok) {
            FUZZ_CHECK(XDR_GETPOS(&stream) >= at + 4);
            CheckChain(chain, gNodeBound);
         }
         break;
      }
      }
      FUZZ_CHECK(XDR_GETPOS(&stream) <= total && XDR_GETPOS(&stream) >= at);
   }
   XDR_DESTROY(&stream);

   for (char *&text : texts) {
      xdr_free(XdrAnyString, &text);
      FUZZ_CHECK(text == nullptr);
   }
   for (Node *&chain : chains) {
      xdr_free(XdrNodePointer, &chain);
      FUZZ_CHECK(chain == nullptr);
   }
   return 0;
}
