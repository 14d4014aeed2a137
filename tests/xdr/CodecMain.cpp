// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A codec program: one library's encoder or decoder over a file of cases, one line per case.
//   CODEC encode IN OUT   IN: records;            OUT: "ok xHEX" or "fail"
//   CODEC decode IN OUT   IN: "kind xHEX";        OUT: "fail" or "ok CONSUMED RECORD xHEX|fail"
// A line it cannot read ends the run with status 1, so that a short output never passes.
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Codec.h"

namespace {

using namespace xdrcheck;

std::string EncodedLine(const std::optional<Bytes> &bytes) {
   return bytes ? "ok " + Hex(*bytes) : "fail";
}

bool EncodeLine(const std::string &line, std::ostream &out) {
   std::istringstream in(line);
   auto record = ReadRecord(in);
   if (!record) {
      return false;
   }
   out << EncodedLine(Encode(*record)) << '\n';
   return true;
}

bool DecodeLine(const std::string &line, std::ostream &out) {
   std::istringstream in(line);
   std::string kindName, hex;
   if (!(in >> kindName >> hex)) {
      return false;
   }
   auto kind = KindFromName(kindName);
   auto bytes = BytesFromHex(hex);
   if (!kind || !bytes) {
      return false;
   }
   auto decoding = Decode(*kind, *bytes);
   if (!decoding) {
      out << "fail\n";
   } else {
      out << "ok " << decoding->consumed << ' ' << FormatRecord(decoding->record) << ' '
          << (decoding->reencoded ? Hex(*decoding->reencoded) : "fail") << '\n';
   }
   return true;
}

} // namespace

int main(int argc, char **argv) {
   if (argc != 4 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
      std::cerr << "usage: " << argv[0] << " encode|decode IN OUT\n";
      return 2;
   }
   const bool encode = std::strcmp(argv[1], "encode") == 0;
   std::ifstream in(argv[2]);
   std::ofstream out(argv[3]);
   if (!in || !out) {
      std::cerr << argv[0] << ": cannot open " << argv[2] << " or " << argv[3] << '\n';
      return 1;
   }
   try {
      std::string line;
      for (size_t number = 1; std::getline(in, line); ++number) {
         if (!(encode ? EncodeLine(line, out) : DecodeLine(line, out))) {
            std::cerr << argv[0] << ": " << argv[2] << ":" << number << ": unreadable line\n";
            return 1;
         }
      }
   } catch (const std::exception &error) {
      std::cerr << argv[0] << ": " << error.what() << '\n';
      return 1;
   }
   out.close();
   return out ? 0 : 1;
}
