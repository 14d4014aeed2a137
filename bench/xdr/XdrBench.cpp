// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// One XDR workload per run, for callgrind: N iterations of one message's encode or decode from
// fixed inputs that every variant shares. Only XdrBenchRun is counted
// (--toggle-collect=XdrBenchRun): start-up, making the inputs, the warm-up iteration and the
// journal emptying between batches stay out.
//
// Variants, one program each, since the libraries define the same xdr_* names:
//   XDR_BENCH_HALVIK  the plug-in's routines over the host library's streams
//   XDR_BENCH_TIRPC   the same routines over libtirpc's
//   XDR_BENCH_RPCGEN  rpcgen's routines over libtirpc's
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Inputs.h"

#if defined(XDR_BENCH_RPCGEN)
#include "RpcgenSide.h"
#else
#include "PluginSide.h"
#endif

#if defined(XDR_BENCH_HALVIK)
#include "halvik/control.h"
#include "halvik/hostlib.h"
constexpr char kVariant[] = "plugin-halvik";
#elif defined(XDR_BENCH_TIRPC)
constexpr char kVariant[] = "plugin-tirpc";
#else
constexpr char kVariant[] = "rpcgen-tirpc";
#endif

// Kept whole and under its own name, so that callgrind can toggle on it.
#if defined(__clang__)
#define XDR_BENCH_KEEP __attribute__((noinline))
#else
#define XDR_BENCH_KEEP __attribute__((noipa))
#endif

namespace {

constexpr uint32_t kCapacity = 1024;
// Between batches the host library's journal is emptied, as a host's would never fill.
constexpr uint32_t kBatch = 1000;

char gUserName[sizeof(bench::kUserName)];
char gPassword[sizeof(bench::kPassword)];
char gUser[sizeof(bench::kUser)];

struct Context {
   AutologonRequirementsV1 requirementsBody = {TRUE};
   AutologonSetRequestV1 setBody = {gUserName, gPassword};
   AutologonQueryReplyV1 queryBody = {TRUE, gUser};
   AutologonRequirements requirements = {};
   AutologonSetRequest set = {};
   AutologonQueryReply query = {};
   std::vector<char> requirementsBytes;
   std::vector<char> setBytes;
   std::vector<char> queryBytes;
   std::vector<char> setArgs; // the set's argument bytes: a leading byte, then the message
};

template <typename Message>
Message &Of(Context &context);
template <>
AutologonRequirements &Of(Context &context) {
   return context.requirements;
}
template <>
AutologonSetRequest &Of(Context &context) {
   return context.set;
}
template <>
AutologonQueryReply &Of(Context &context) {
   return context.query;
}

template <typename Message>
std::vector<char> &BytesOf(Context &context);
template <>
std::vector<char> &BytesOf<AutologonRequirements>(Context &context) {
   return context.requirementsBytes;
}
template <>
std::vector<char> &BytesOf<AutologonSetRequest>(Context &context) {
   return context.setBytes;
}
template <>
std::vector<char> &BytesOf<AutologonQueryReply>(Context &context) {
   return context.queryBytes;
}

template <typename Message>
std::vector<char> Encoded(Message &message) {
   std::vector<char> bytes(kCapacity);
   XDR stream;
   xdrmem_create(&stream, bytes.data(), kCapacity, XDR_ENCODE);
   bytes.resize(side::Code(&stream, &message) ? XDR_GETPOS(&stream) : 0);
   XDR_DESTROY(&stream);
   return bytes;
}

void Prepare(Context &context) {
   std::memcpy(gUserName, bench::kUserName, sizeof(gUserName));
   std::memcpy(gPassword, bench::kPassword, sizeof(gPassword));
   std::memcpy(gUser, bench::kUser, sizeof(gUser));
   side::SetVersion(context.requirements, AUTOLOGON_PROTOCOL_V1);
   side::Body(context.requirements) = &context.requirementsBody;
   side::SetVersion(context.set, AUTOLOGON_PROTOCOL_V1);
   side::Body(context.set) = &context.setBody;
   side::SetVersion(context.query, AUTOLOGON_PROTOCOL_V1);
   side::Body(context.query) = &context.queryBody;
   context.requirementsBytes = Encoded(context.requirements);
   context.setBytes = Encoded(context.set);
   context.queryBytes = Encoded(context.query);
   context.setArgs.assign(1, '\0');
   context.setArgs.insert(context.setArgs.end(), context.setBytes.begin(), context.setBytes.end());
}

using Workload = uint64_t (*)(Context &);

template <typename Message>
uint64_t EncodeMemory(Context &context) {
   char buffer[kCapacity];
   XDR stream;
   xdrmem_create(&stream, buffer, kCapacity, XDR_ENCODE);
   const uint64_t length = side::Code(&stream, &Of<Message>(context)) ? XDR_GETPOS(&stream) : 0;
   XDR_DESTROY(&stream);
   return length;
}

// As a reply is made: the plug-in's DynXdr stream; libtirpc has none, so there a malloc'd
// buffer of the same start size under a memory stream.
template <typename Message>
uint64_t EncodeGrowable(Context &context) {
#if defined(XDR_BENCH_HALVIK)
   XDR stream = {};
   if (DynXdr_Create(&stream) == nullptr) {
      return 0;
   }
   uint64_t length = 0;
   if (side::Code(&stream, &Of<Message>(context)) && DynXdr_Get(&stream) != nullptr) {
      length = XDR_GETPOS(&stream);
   }
   DynXdr_Destroy(&stream, TRUE);
   return length;
#else
   // What the host library's growable stream starts with.
   constexpr uint32_t kGrowableStart = 256;
   char *buffer = static_cast<char *>(std::malloc(kGrowableStart));
   if (buffer == nullptr) {
      return 0;
   }
   XDR stream;
   xdrmem_create(&stream, buffer, kGrowableStart, XDR_ENCODE);
   const uint64_t length = side::Code(&stream, &Of<Message>(context)) ? XDR_GETPOS(&stream) : 0;
   XDR_DESTROY(&stream);
   std::free(buffer);
   return length;
#endif
}

// Decoding allocates the body and its strings; xdr_free releases them.
template <typename Message>
uint64_t Decode(Context &context) {
   std::vector<char> &bytes = BytesOf<Message>(context);
   XDR stream;
   xdrmem_create(&stream, bytes.data(), static_cast<uint32_t>(bytes.size()), XDR_DECODE);
   Message message = {};
   const bool decoded = side::Code(&stream, &message) && side::Body(message) != nullptr;
   xdr_free(side::Proc<Message>(), &message);
   XDR_DESTROY(&stream);
   return decoded ? 1 : 0;
}

#if !defined(XDR_BENCH_RPCGEN)
uint64_t DecodeAsHandler(Context &context) {
   return side::DecodeAsHandler(context.setArgs.data(), static_cast<uint32_t>(context.setArgs.size())) ? 1
                                                                                                       : 0;
}
#endif

struct Entry {
   const char *name;
   Workload workload;
};

const Entry kWorkloads[] = {
    {"requirements.encode", EncodeMemory<AutologonRequirements>},
    {"requirements.encode-growable", EncodeGrowable<AutologonRequirements>},
    {"requirements.decode", Decode<AutologonRequirements>},
    {"set.encode", EncodeMemory<AutologonSetRequest>},
    {"set.decode", Decode<AutologonSetRequest>},
#if !defined(XDR_BENCH_RPCGEN)
    {"set.decode-handler", DecodeAsHandler},
#endif
    {"query.encode", EncodeMemory<AutologonQueryReply>},
    {"query.encode-growable", EncodeGrowable<AutologonQueryReply>},
    {"query.decode", Decode<AutologonQueryReply>},
};

// FNV-1a, to show that every variant works on the same bytes.
uint32_t Digest(const std::vector<char> &bytes) {
   uint32_t hash = 2166136261u;
   for (char byte : bytes) {
      hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
   }
   return hash;
}

const std::vector<char> &MessageBytes(Context &context, const std::string &workload) {
   if (workload.rfind("requirements.", 0) == 0) {
      return context.requirementsBytes;
   }
   return workload.rfind("set.", 0) == 0 ? context.setBytes : context.queryBytes;
}

} // namespace

extern "C" XDR_BENCH_KEEP uint64_t XdrBenchRun(Workload workload, Context *context, uint32_t iterations) {
   uint64_t sum = 0;
   for (uint32_t i = 0; i < iterations; ++i) {
      sum += workload(*context);
   }
   return sum;
}

int main(int argc, char **argv) {
   if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
      for (const Entry &entry : kWorkloads) {
         std::printf("%s\n", entry.name);
      }
      return 0;
   }
   if (argc != 3) {
      std::fprintf(stderr, "usage: %s WORKLOAD ITERATIONS | --list\n", argv[0]);
      return 2;
   }
   const Entry *entry = nullptr;
   for (const Entry &candidate : kWorkloads) {
      if (std::strcmp(candidate.name, argv[1]) == 0) {
         entry = &candidate;
      }
   }
   if (entry == nullptr) {
      std::fprintf(stderr, "%s: no workload %s\n", argv[0], argv[1]);
      return 2;
   }
   const auto iterations = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
   Context context;
   Prepare(context);
   const uint64_t once = entry->workload(context);
   uint64_t sum = 0;
   for (uint32_t done = 0; done < iterations; done += kBatch) {
#if defined(XDR_BENCH_HALVIK)
      HostFault_Reset();
#endif
      sum += XdrBenchRun(entry->workload, &context, iterations - done < kBatch ? iterations - done : kBatch);
   }
   const std::vector<char> &bytes = MessageBytes(context, entry->name);
   std::printf("variant=%s workload=%s iterations=%u bytes=%zu digest=%08x per-iteration=%llu sum=%llu\n",
               kVariant, entry->name, iterations, bytes.size(), Digest(bytes),
               static_cast<unsigned long long>(once), static_cast<unsigned long long>(sum));
   // A workload that does not do its work gives no figure worth having.
   return once != 0 && sum == once * iterations ? 0 : 1;
}
