// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The Win32 that the plug-in runs against, as a test sees it: natively the Win32 subset, on
// Windows the real registry, with the plug-in's advapi32 imports routed through a recording
// layer (and, for LSA, an in-memory policy). One interface, so one table of cases runs on both.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <memory>

#include "ImportPatch.h"
#endif

namespace testsupport {

constexpr char kWinlogonPath[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegDword = 4;

struct StoredValue {
   uint32_t type = 0;
   std::vector<uint8_t> bytes;
   bool operator==(const StoredValue &other) const { return type == other.type && bytes == other.bytes; }
};

// One call of the plug-in into the registry or LSA; never any data.
struct Call {
   std::string function;
   std::string path; // the key path of an open; "" for every other call
   std::string name; // the value or secret name of every other call; "" for an open
   uint32_t access = 0;
   int64_t result = 0;
   uint64_t handle = 0;
   std::string detail; // for LsaStorePrivateData the records' shapes: "key 30/30, value 8/8; ..."
};

std::ostream &operator<<(std::ostream &out, const Call &call);

// REG_SZ bytes of UTF-8 text in UTF-16LE, with a terminating NUL unless told otherwise.
std::vector<uint8_t> RegSzBytes(const std::string &utf8, bool terminated = true);

// Where the plug-in's LSA calls go on Windows: an in-memory policy that stores secrets, or the
// system's own (Wine's is a stub that refuses every store). Natively always the subset's.
enum class Lsa { InMemory, System };

class TestPlatform {
public:
   // Attaches to the plug-in mapped at `pluginBase` and starts from an empty Winlogon key.
   explicit TestPlatform(const void *pluginBase, Lsa lsa = Lsa::InMemory);
   ~TestPlatform();
   TestPlatform(const TestPlatform &) = delete;
   TestPlatform &operator=(const TestPlatform &) = delete;

   // An empty Winlogon key, or none at all; no secret, no journal, no faults.
   void Reset(bool winlogonKeyExists = true);

   void SetValue(const std::string &name, uint32_t type, const std::vector<uint8_t> &bytes);
   void SetString(const std::string &name, const std::string &utf8) {
      SetValue(name, kRegSz, RegSzBytes(utf8));
   }
   std::optional<StoredValue> GetValue(const std::string &name) const;

   // The secret's bytes: UTF-16 code units without a terminator. Never print them.
   std::optional<std::vector<uint8_t>> GetSecret() const;
   void SetSecret(const std::vector<uint8_t> &bytes);

   // The plug-in's calls since the last reset, in order.
   std::vector<Call> Journal() const;
   // Key and policy handles the plug-in opened and did not close.
   size_t OpenHandles() const;
   // The nth call from now (1: the next) of `function` returns `code` and does nothing else.
   void FailCall(const std::string &function, uint32_t nth, int64_t code);
   // The nth LsaOpenPolicy from now opens the policy and hands out its handle, but returns
   // `status`: one that is neither success nor an error.
   void AnswerOpenPolicy(uint32_t nth, int64_t status);

private:
#if defined(_WIN32)
   std::vector<std::unique_ptr<ImportPatch>> patches_;
#endif
};

} // namespace testsupport
