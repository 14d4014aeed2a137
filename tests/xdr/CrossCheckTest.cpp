// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's XDR routines against rpcgen's from protocol/autologon.x with libtirpc, each in a
// program of its own (both libraries define xdr_string and the rest). Every record goes to both
// encoders, which must agree byte for byte; each side's bytes then go to the other side's
// decoder, which must give back the record and encode it again to the same bytes. Bytes that no
// encoder makes go to both decoders, which must agree with each other and with the expectation.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Record.h"
#include "Wire.h"

namespace {

using namespace xdrcheck;
using testsupport::Concat;
using testsupport::Words;

struct Codec {
   const char *name;
   const char *path;
};
const Codec kPlugin = {"plugin", XDR_PLUGIN_CODEC};
const Codec kRpcgen = {"rpcgen", XDR_RPCGEN_CODEC};

// Runs `codec mode` over the lines, in files named after the running test; empty when the
// program failed.
std::vector<std::string> Run(const Codec &codec, const char *mode, const std::vector<std::string> &lines) {
   const std::string stem = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                            "." + codec.name + "." + mode;
   const std::string in = stem + ".in", out = stem + ".out";
   {
      std::ofstream file(in);
      for (const std::string &line : lines) {
         file << line << '\n';
      }
   }
   const std::string command = std::string("'") + codec.path + "' " + mode + " '" + in + "' '" + out + "'";
   const int status = std::system(command.c_str());
   if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << command << " ended with status " << status;
      return {};
   }
   std::vector<std::string> result;
   std::ifstream file(out);
   for (std::string line; std::getline(file, line);) {
      result.push_back(line);
   }
   return result;
}

// A broken routine fails thousands of cases alike; the first few say enough.
bool TooManyFailures() {
   const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
   if (test->result()->total_part_count() < 30) {
      return false;
   }
   static const ::testing::TestInfo *stopped = nullptr;
   if (stopped != test) {
      stopped = test;
      ADD_FAILURE() << "stopped after 30 failures";
   }
   return true;
}

// What a decoder must print for bytes that decode to `record` and encode back to `canonical`.
std::string DecodedLine(const Record &record, const Bytes &canonical) {
   return "ok " + std::to_string(canonical.size()) + " " + FormatRecord(record) + " " + Hex(canonical);
}

bool Encodable(const Record &record) {
   const auto fits = [](const std::string &text) { return text.size() <= 256; };
   return record.version == 1 && (!record.present || (fits(record.userName) && fits(record.password)));
}

struct EncodeCase {
   std::string name;
   Record record;
   std::optional<Bytes> wire; // written out by hand, for the worked examples
};

void CheckBothWays(const std::vector<EncodeCase> &cases) {
   std::vector<std::string> records;
   for (const EncodeCase &test : cases) {
      records.push_back(FormatRecord(test.record));
   }
   const std::vector<std::string> plugin = Run(kPlugin, "encode", records);
   const std::vector<std::string> rpcgen = Run(kRpcgen, "encode", records);
   ASSERT_EQ(plugin.size(), cases.size());
   ASSERT_EQ(rpcgen.size(), cases.size());

   // Each side's bytes to the other side's decoder.
   std::vector<std::string> toPlugin, toRpcgen, expectPlugin, expectRpcgen, names;
   for (size_t i = 0; i < cases.size() && !TooManyFailures(); ++i) {
      const EncodeCase &test = cases[i];
      SCOPED_TRACE(test.name + ": " + records[i]);
      EXPECT_EQ(plugin[i], rpcgen[i]) << "the encoders disagree";
      if (!Encodable(test.record)) {
         EXPECT_EQ(plugin[i], "fail");
         EXPECT_EQ(rpcgen[i], "fail");
         continue;
      }
      if (test.wire) {
         EXPECT_EQ(plugin[i], "ok " + Hex(*test.wire));
      }
      const auto pluginBytes =
          plugin[i].rfind("ok ", 0) == 0 ? BytesFromHex(plugin[i].substr(3)) : std::nullopt;
      const auto rpcgenBytes =
          rpcgen[i].rfind("ok ", 0) == 0 ? BytesFromHex(rpcgen[i].substr(3)) : std::nullopt;
      if (!pluginBytes || !rpcgenBytes) {
         ADD_FAILURE() << "an encoder refused an encodable record";
         continue;
      }
      toRpcgen.push_back(std::string(KindName(test.record.kind)) + " " + Hex(*pluginBytes));
      toPlugin.push_back(std::string(KindName(test.record.kind)) + " " + Hex(*rpcgenBytes));
      expectPlugin.push_back(DecodedLine(test.record, *rpcgenBytes));
      expectRpcgen.push_back(DecodedLine(test.record, *pluginBytes));
      names.push_back(test.name);
   }
   const std::vector<std::string> byPlugin = Run(kPlugin, "decode", toPlugin);
   const std::vector<std::string> byRpcgen = Run(kRpcgen, "decode", toRpcgen);
   ASSERT_EQ(byPlugin.size(), names.size());
   ASSERT_EQ(byRpcgen.size(), names.size());
   for (size_t i = 0; i < names.size() && !TooManyFailures(); ++i) {
      EXPECT_EQ(byPlugin[i], expectPlugin[i]) << names[i] << ": the plug-in decoding rpcgen's bytes";
      EXPECT_EQ(byRpcgen[i], expectRpcgen[i]) << names[i] << ": rpcgen decoding the plug-in's bytes";
   }
}

struct DecodeCase {
   std::string name;
   Kind kind;
   Bytes bytes;
   std::optional<Record> decoded; // nothing: both decoders refuse the bytes
   Bytes canonical;               // the decoded message encoded again
};

void CheckDecoders(const std::vector<DecodeCase> &cases) {
   std::vector<std::string> inputs;
   for (const DecodeCase &test : cases) {
      inputs.push_back(std::string(KindName(test.kind)) + " " + Hex(test.bytes));
   }
   const std::vector<std::string> plugin = Run(kPlugin, "decode", inputs);
   const std::vector<std::string> rpcgen = Run(kRpcgen, "decode", inputs);
   ASSERT_EQ(plugin.size(), cases.size());
   ASSERT_EQ(rpcgen.size(), cases.size());
   for (size_t i = 0; i < cases.size() && !TooManyFailures(); ++i) {
      const DecodeCase &test = cases[i];
      SCOPED_TRACE(test.name + ": " + inputs[i]);
      const std::string expected = test.decoded ? DecodedLine(*test.decoded, test.canonical) : "fail";
      EXPECT_EQ(plugin[i], rpcgen[i]) << "the decoders disagree";
      EXPECT_EQ(plugin[i], expected) << "the plug-in";
      EXPECT_EQ(rpcgen[i], expected) << "rpcgen";
   }
}

Record Requirements(uint32_t flag) {
   return {Kind::Requirements, 1, true, flag, "", ""};
}
Record SetRequest(const std::string &userName, const std::string &password) {
   return {Kind::SetRequest, 1, true, 0, userName, password};
}
Record QueryReply(uint32_t enabled, const std::string &userName) {
   return {Kind::QueryReply, 1, true, enabled, userName, ""};
}
Record Absent(Kind kind) {
   return {kind, 1, false, 0, "", ""};
}

Bytes String(const std::string &text) {
   Bytes out;
   testsupport::PutString(out, text);
   return out;
}

// Non-NUL bytes of every value, the high ones included.
std::string Text(size_t length, uint8_t start = 0) {
   std::string text;
   for (size_t i = 0; i < length; ++i) {
      text += static_cast<char>((start + i) % 255 + 1);
   }
   return text;
}

const Bytes kRequirementsWire = Words({1, 1, 1});
const Bytes kQueryOnAbcWire = Concat({Words({1, 1, 1, 3}), {'a', 'b', 'c', 0}});
const Bytes kSetAbcSecretWire =
    Concat({Words({1, 1, 3}), {'a', 'b', 'c', 0}, Words({6}), {'s', 'e', 'c', 'r', 'e', 't', 0, 0}});

TEST(CrossCheck, WorkedExamples) {
   const Bytes abcHead = Concat({Words({1, 1, 3}), {'a', 'b', 'c', 0}});
   CheckBothWays({
       {"requirements", Requirements(1), kRequirementsWire},
       {"query on abc", QueryReply(1, "abc"), kQueryOnAbcWire},
       {"query off empty", QueryReply(0, ""), Words({1, 1, 0, 0})},
       {"set abc secret", SetRequest("abc", "secret"), kSetAbcSecretWire},
       {"set abc empty", SetRequest("abc", ""), Concat({abcHead, Words({0})})},
       {"set abc p", SetRequest("abc", "p"), Concat({abcHead, Words({1}), {'p', 0, 0, 0}})},
       {"set abc pq", SetRequest("abc", "pq"), Concat({abcHead, Words({2}), {'p', 'q', 0, 0}})},
       {"set abc pqr", SetRequest("abc", "pqr"), Concat({abcHead, Words({3}), {'p', 'q', 'r', 0}})},
       {"set abc pqrs", SetRequest("abc", "pqrs"), Concat({abcHead, Words({4}), {'p', 'q', 'r', 's'}})},
       {"requirements absent", Absent(Kind::Requirements), Words({1, 0})},
       {"set absent", Absent(Kind::SetRequest), Words({1, 0})},
       {"query absent", Absent(Kind::QueryReply), Words({1, 0})},
   });
}

// Every string field at 0..3 bytes (every padding length), 255, 256 and 257 bytes (over the
// bound); the bodies absent; versions other than 1. Both encoders must refuse what is over.
TEST(CrossCheck, BoundsAndVersions) {
   std::vector<EncodeCase> cases;
   for (size_t length : {0, 1, 2, 3, 255, 256, 257}) {
      const std::string text = Text(length), other = Text(length, 100);
      const std::string size = std::to_string(length);
      cases.push_back({"set userName " + size, SetRequest(text, "pw"), {}});
      cases.push_back({"set password " + size, SetRequest("abc", text), {}});
      cases.push_back({"set both " + size, SetRequest(text, other), {}});
      cases.push_back({"query on userName " + size, QueryReply(1, text), {}});
      cases.push_back({"query off userName " + size, QueryReply(0, text), {}});
   }
   cases.push_back({"requirements off", Requirements(0), {}});
   for (Kind kind : {Kind::Requirements, Kind::SetRequest, Kind::QueryReply}) {
      cases.push_back({"absent", Absent(kind), {}});
      for (uint32_t version : {0U, 2U, 0x80000000U, 0xFFFFFFFFU}) {
         for (bool present : {true, false}) {
            Record record = present ? Record{kind, 1, true, 0, "", ""} : Absent(kind);
            record.version = version;
            cases.push_back({"version " + std::to_string(version), record, {}});
         }
      }
   }
   CheckBothWays(cases);
}

TEST(CrossCheck, RandomMessages) {
   // mt19937's sequence is fixed by the C++ standard; the distributions' are not, so none is used.
   std::mt19937 random(20240601);
   const auto randomText = [&random] {
      std::string text(random() % 261, '\0');
      for (char &byte : text) {
         byte = static_cast<char>(random() % 255 + 1);
      }
      return text;
   };
   std::vector<EncodeCase> cases;
   for (int i = 0; i < 3000; ++i) {
      Record record;
      record.kind = static_cast<Kind>(random() % 3);
      record.version = random() % 64 == 0 ? static_cast<uint32_t>(random()) : 1;
      record.present = random() % 16 != 0;
      if (record.present) {
         if (record.kind != Kind::SetRequest) {
            record.flag = random() % 2;
         }
         if (record.kind != Kind::Requirements) {
            record.userName = randomText();
         }
         if (record.kind == Kind::SetRequest) {
            record.password = randomText();
         }
      }
      cases.push_back({"random " + std::to_string(i), record, {}});
   }
   CheckBothWays(cases);
}

// Bytes that no encoder makes: strings over the bound, other versions, truncation, bytes after
// the message, and words that are not 0 or 1 where booleans and padding stand.
TEST(CrossCheck, DecodersAlone) {
   const Bytes head = Words({1, 1});
   const std::string long257 = Text(257);
   std::vector<DecodeCase> cases = {
       {"set userName 257", Kind::SetRequest, Concat({head, String(long257), String("pw")}), {}, {}},
       {"set password 257", Kind::SetRequest, Concat({head, String("abc"), String(long257)}), {}, {}},
       {"query userName 257", Kind::QueryReply, Concat({head, Words({1}), String(long257)}), {}, {}},
       {"bytes after the set request", Kind::SetRequest,
        Concat({kSetAbcSecretWire, {0xde, 0xad, 0xbe, 0xef}}), SetRequest("abc", "secret"),
        kSetAbcSecretWire},
       {"bytes after the query reply", Kind::QueryReply, Concat({kQueryOnAbcWire, {0}}), QueryReply(1, "abc"),
        kQueryOnAbcWire},
       {"requirementFlag 2", Kind::Requirements, Words({1, 1, 2}), Requirements(1), kRequirementsWire},
       {"requirementFlag all ones", Kind::Requirements, Words({1, 1, 0xFFFFFFFF}), Requirements(1),
        kRequirementsWire},
       {"present flag 2", Kind::Requirements, Words({1, 2, 1}), Requirements(1), kRequirementsWire},
       {"padding not zero", Kind::QueryReply, Concat({Words({1, 1, 1, 3}), {'a', 'b', 'c', 0xff}}),
        QueryReply(1, "abc"), kQueryOnAbcWire},
   };
   for (uint32_t version : {0U, 2U, 0xFFFFFFFFU}) {
      const std::string name = "version " + std::to_string(version);
      cases.push_back({name, Kind::Requirements, Words({version, 1, 1}), {}, {}});
      cases.push_back(
          {name, Kind::SetRequest, Concat({Words({version, 1}), String("a"), String("b")}), {}, {}});
      cases.push_back({name, Kind::QueryReply, Concat({Words({version, 1, 1}), String("a")}), {}, {}});
      cases.push_back({name + " absent", Kind::SetRequest, Words({version, 0}), {}, {}});
   }
   // Every proper prefix of the worked examples, the empty one included.
   for (const auto &[kind, wire] :
        {std::pair{Kind::Requirements, kRequirementsWire}, std::pair{Kind::QueryReply, kQueryOnAbcWire},
         std::pair{Kind::SetRequest, kSetAbcSecretWire}}) {
      for (size_t size = 0; size < wire.size(); ++size) {
         cases.push_back({std::string("prefix of ") + KindName(kind) + " " + std::to_string(size),
                          kind,
                          Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(size)),
                          {},
                          {}});
      }
   }
   CheckDecoders(cases);
}

} // namespace
