// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Soak: 100,000 commands through the stand-in host service, 25,000 rounds of set, query, clear
// and requirements in turn, sampling what the process holds every 10,000 commands. Natively the
// plug-in is autoLogon.so on the Win32 subset; on Windows it is autoLogon.dll on the real
// registry (Wine's here), with HKEY_LOCAL_MACHINE redirected to a scratch key under
// HKEY_CURRENT_USER, and its LSA imports routed to the Win32 subset's in-memory policy
// (platform/win32/src/LsaStore.cpp built for Windows), because Wine's LSA refuses every store and
// set would stop short of its last step.
//
// Every reply is checked: status TRUE, no broken record rule, the reply's bytes, and after set
// and clear the secret's presence. The host library's call journal and log sink and the
// subset's call journal grow with every call by design; they are emptied after each round so
// that what they keep does not count as growth.
//
// Prints "soak-columns PLATFORM commands NAMES...", then "soak PLATFORM COMMANDS HANDLES BYTES
// OTHERS..." per sample, at 0 and every EVERY commands: natively the open file descriptors,
// VmRSS and RssAnon; on Windows GetProcessHandleCount and PrivateUsage (or what they stand for,
// see Sampler), then the calls' own answers, the committed private memory and WorkingSetSize. Then
// "soak-failure ..." for the first failed commands, "soak-failures PLATFORM COUNT" and "soak-seconds PLATFORM
// SECONDS".
//
// Usage: autologon_soak [PLUGIN [COMMANDS [EVERY]]]
#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostService.h"
#include "Inputs.h"
#include "Wire.h"
#include "halvik/control.h"
#include "standin/winlogon.h"

#ifdef _WIN32
#include "ImportPatch.h"
#include "LsaRouting.h"
#include "ScratchLocalMachine.h"
#else
#include <win32/control.h>
#endif

namespace {

constexpr char kSecretName[] = "DefaultPassword";
// Failures printed in full; the rest are only counted.
constexpr unsigned kFailuresShown = 10;

// The handle and memory figures the growth is taken of, then others beside them; Columns() names
// them all.
struct Sample {
   uint64_t handles = 0;
   uint64_t bytes = 0;
   uint64_t others[4] = {};
   size_t otherCount = 0;
};

#ifdef _WIN32

constexpr char kPlatform[] = "wine";
constexpr wchar_t kScratchPath[] = L"Software\\AutologonSoak";

// One entry of NtQuerySystemInformation's SystemExtendedHandleInformation, as Windows lays it out.
struct HandleEntry {
   PVOID object;
   ULONG_PTR processId;
   ULONG_PTR handleValue;
   ULONG grantedAccess;
   USHORT creatorBackTraceIndex;
   USHORT objectTypeIndex;
   ULONG handleAttributes;
   ULONG reserved;
};

struct HandleTable {
   ULONG_PTR count;
   ULONG_PTR reserved;
   HandleEntry entries[1];
};

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004u);
using QuerySystemInformation = LONG(NTAPI *)(ULONG, PVOID, ULONG, PULONG);

// This process's entries in the system's handle table; 0 when it cannot be read. The buffer comes
// from VirtualAlloc and is released at once, so the process's heap is not touched.
uint64_t HandlesInTable() {
   static const auto query = reinterpret_cast<QuerySystemInformation>(
       reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
   if (query == nullptr) {
      return 0;
   }
   const ULONG_PTR self = GetCurrentProcessId();
   for (ULONG size = 1u << 20; size <= (1u << 28); size *= 4) {
      auto *table =
          static_cast<HandleTable *>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      if (table == nullptr) {
         return 0;
      }
      const LONG status = query(kSystemExtendedHandleInformation, table, size, nullptr);
      uint64_t count = 0;
      if (status == 0) {
         for (ULONG_PTR i = 0; i < table->count; ++i) {
            count += table->entries[i].processId == self ? 1 : 0;
         }
      }
      VirtualFree(table, 0, MEM_RELEASE);
      if (status != kStatusInfoLengthMismatch) {
         return count;
      }
   }
   return 0;
}

// Committed private memory, region by region: what PrivateUsage counts on Windows.
uint64_t CommittedPrivate() {
   uint64_t bytes = 0;
   MEMORY_BASIC_INFORMATION region;
   for (const char *at = nullptr; VirtualQuery(at, &region, sizeof(region)) == sizeof(region);) {
      if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
         bytes += region.RegionSize;
      }
      const char *next = static_cast<const char *>(region.BaseAddress) + region.RegionSize;
      if (next <= at) {
         break;
      }
      at = next;
   }
   return bytes;
}

// Wine 8 answers GetProcessHandleCount and PrivateUsage with 0. Where a call answers 0 from the
// first sample on, the figure comes from what the call stands for instead: the process's entries
// in the system handle table, and PagefileUsage, which Windows documents as the same commit
// charge as PrivateUsage and which Wine does fill (page by page). The calls' own answers, the
// committed private memory region by region and the working set are printed beside.
class Sampler {
public:
   Sample Take() {
      DWORD handles = 0;
      if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) {
         handles = 0;
      }
      PROCESS_MEMORY_COUNTERS_EX counters = {};
      counters.cb = sizeof(counters);
      if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                                   reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                   sizeof(counters))) {
         counters = {};
      }
      if (!decided_) {
         handleTable_ = handles == 0;
         pagefileUsage_ = counters.PrivateUsage == 0;
         decided_ = true;
      }
      Sample sample;
      sample.handles = handleTable_ ? HandlesInTable() : handles;
      sample.bytes = pagefileUsage_ ? counters.PagefileUsage : counters.PrivateUsage;
      sample.others[0] = handles;
      sample.others[1] = counters.PrivateUsage;
      sample.others[2] = CommittedPrivate();
      sample.others[3] = counters.WorkingSetSize;
      sample.otherCount = 4;
      return sample;
   }

   std::string Columns() const {
      return std::string(handleTable_ ? "handle-table" : "GetProcessHandleCount") + " " +
             (pagefileUsage_ ? "PagefileUsage" : "PrivateUsage") +
             " GetProcessHandleCount PrivateUsage committed-private WorkingSetSize";
   }

private:
   bool decided_ = false;
   bool handleTable_ = false;
   bool pagefileUsage_ = false;
};

// The scratch registry and the routed LSA imports, for the plug-in's lifetime in the host.
class Platform {
public:
   bool Start(const void *pluginBase, std::string &error) {
      scratch_.emplace(kScratchPath);
      if (!scratch_->Redirected()) {
         error = "cannot redirect HKEY_LOCAL_MACHINE to a scratch key";
         return false;
      }
      if (!scratch_->Empty()) {
         error = "cannot create the Winlogon key under the scratch key";
         return false;
      }
      if (const char *missing = testsupport::RouteLsaImports(pluginBase, patches_)) {
         error = std::string("the plug-in does not import ") + missing;
         return false;
      }
      return true;
   }

   static void EmptyJournals() {
      HostLog_Clear();
      HostFault_Reset();
      testsupport::InMemoryLsaJournal().Clear();
   }

   static std::optional<std::vector<uint8_t>> Secret() {
      return testsupport::InMemoryLsa().GetSecret(kSecretName);
   }

private:
   std::optional<testsupport::ScratchLocalMachine> scratch_;
   // After the scratch key: the patches go first.
   std::vector<std::unique_ptr<testsupport::ImportPatch>> patches_;
};

#else

constexpr char kPlatform[] = "native";

// A "Name:   1234 kB" line of /proc/self/status in bytes; 0 when there is none.
uint64_t StatusBytes(const char *status, const char *name) {
   const size_t length = std::strlen(name);
   for (const char *line = status; *line != '\0';) {
      if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
         return std::strtoull(line + length + 1, nullptr, 10) * 1024;
      }
      const char *end = std::strchr(line, '\n');
      line = end != nullptr ? end + 1 : line + std::strlen(line);
   }
   return 0;
}

// Without the heap, so that sampling does not itself move what it samples (opendir's buffer and
// a stream's did, by a page): raw directory entries and a read into a buffer on the stack.
Sample TakeSample() {
   Sample sample;
   const int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
   if (directory >= 0) {
      alignas(8) char entries[4096];
      long got = 0;
      while ((got = syscall(SYS_getdents64, directory, entries, sizeof(entries))) > 0) {
         for (long at = 0; at < got;) {
            uint16_t size = 0;
            std::memcpy(&size, entries + at + 16, sizeof(size)); // d_reclen
            const char *name = entries + at + 19;                // d_name
            if (name[0] != '.' && std::atoi(name) != directory) {
               ++sample.handles;
            }
            at += size;
         }
      }
      close(directory);
   }
   const int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
   if (file >= 0) {
      char status[8192];
      size_t used = 0;
      ssize_t got = 0;
      while (used < sizeof(status) - 1 && (got = read(file, status + used, sizeof(status) - 1 - used)) > 0) {
         used += static_cast<size_t>(got);
      }
      close(file);
      status[used] = '\0';
      sample.bytes = StatusBytes(status, "VmRSS");
      sample.others[0] = StatusBytes(status, "RssAnon");
      sample.otherCount = 1;
   }
   return sample;
}

class Sampler {
public:
   Sample Take() { return TakeSample(); }
   std::string Columns() const { return "open-fds VmRSS RssAnon"; }
};

// The subset's registry, holding an empty Winlogon key, and its in-memory LSA policy.
class Platform {
public:
   bool Start(const void *, std::string &) {
      win32::Reset();
      win32::CreateKey(standin::kWinlogonPath);
      return true;
   }

   ~Platform() { win32::Reset(); }

   static void EmptyJournals() {
      HostLog_Clear();
      HostFault_Reset();
      win32::ClearJournal();
   }

   static std::optional<std::vector<uint8_t>> Secret() { return win32::GetSecret(kSecretName); }
};

#endif

// The password as LSA must hold it: UTF-16LE without a terminator.
std::vector<uint8_t> StoredPassword() {
   std::vector<uint8_t> bytes;
   for (const char *c = bench::kPassword; *c != '\0'; ++c) {
      bytes.push_back(static_cast<uint8_t>(*c));
      bytes.push_back(0);
   }
   return bytes;
}

struct Step {
   const char *command;
   std::vector<uint8_t> args;
};

class Soak {
public:
   explicit Soak(hostservice::HostService &host) : host_(host), password_(StoredPassword()) {}

   // One command; false, with what went wrong printed for the first few, when it did not do its work.
   bool Run(const Step &step, uint64_t index) {
      const hostservice::CommandReply reply = host_.Dispatch(step.command, step.args);
      std::string problem;
      if (reply.result != TRUE) {
         problem = "status FALSE";
         if (reply.form == hostservice::ReplyForm::ErrorText) {
            problem += " \"" + reply.Text() + "\"";
         }
      } else if (!reply.violations.empty()) {
         problem = "broke a record rule: " + reply.violations.front();
      } else {
         problem = Check(step.command, reply);
      }
      if (problem.empty()) {
         return true;
      }
      if (++failures_ <= kFailuresShown) {
         std::printf("soak-failure %s %llu %s: %s\n", kPlatform, static_cast<unsigned long long>(index),
                     step.command, problem.c_str());
      }
      return false;
   }

   uint64_t Failures() const { return failures_; }

private:
   std::string Check(const std::string &command, const hostservice::CommandReply &reply) const {
      if (command == bench::kRequirements) {
         return reply.bytes == testsupport::Words({1, 1, 1}) ? "" : "unexpected requirements reply";
      }
      if (command == bench::kQuery) {
         // Query follows set within each round: the logon is on, for the set's user.
         const std::optional<testsupport::QueryReply> parsed = testsupport::ParseQueryReply(reply.bytes);
         if (!parsed || parsed->version != 1 || !parsed->bodyPresent || parsed->enabled != 1 ||
             parsed->userName != bench::kUser) {
            return "unexpected query reply";
         }
         return "";
      }
      const std::optional<std::vector<uint8_t>> secret = Platform::Secret();
      if (command == bench::kSet) {
         return secret == password_ ? "" : "the secret does not hold the password";
      }
      return secret ? "the secret is still there" : "";
   }

   hostservice::HostService &host_;
   const std::vector<uint8_t> password_;
   uint64_t failures_ = 0;
};

void Print(uint64_t commands, const Sample &sample) {
   std::printf("soak %s %llu %llu %llu", kPlatform, static_cast<unsigned long long>(commands),
               static_cast<unsigned long long>(sample.handles),
               static_cast<unsigned long long>(sample.bytes));
   for (size_t i = 0; i < sample.otherCount; ++i) {
      std::printf(" %llu", static_cast<unsigned long long>(sample.others[i]));
   }
   std::printf("\n");
   std::fflush(stdout);
}

int Main(const char *path, uint64_t commands, uint64_t every) {
   hostservice::HostService host;
   // After the host: the import patches go before the plug-in is unloaded.
   Platform platform;
   std::string error;
   if (!host.Load(path, error) || !platform.Start(host.Library()->Base(), error)) {
      std::fprintf(stderr, "autologon_soak: %s\n", error.c_str());
      return 1;
   }
   const std::vector<Step> round = {
       {bench::kSet, bench::SetArgs(bench::kUserName, bench::kPassword)},
       {bench::kQuery, {}},
       {bench::kClear, {}},
       {bench::kRequirements, {}},
   };
   Soak soak(host);
   Sampler sampler;
   Platform::EmptyJournals();
   const Sample first = sampler.Take();
   std::printf("soak-columns %s commands %s\n", kPlatform, sampler.Columns().c_str());
   Print(0, first);
   const auto start = std::chrono::steady_clock::now();
   for (uint64_t done = 0; done < commands;) {
      soak.Run(round[done % round.size()], done);
      ++done;
      if (done % round.size() == 0 || done == commands) {
         Platform::EmptyJournals();
      }
      if (done % every == 0 || done == commands) {
         Print(done, sampler.Take());
      }
   }
   const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
   std::printf("soak-failures %s %llu\n", kPlatform, static_cast<unsigned long long>(soak.Failures()));
   std::printf("soak-seconds %s %.2f\n", kPlatform, seconds.count());
   return soak.Failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
   const char *path = argc > 1 ? argv[1] : AUTOLOGON_PLUGIN_PATH;
   const uint64_t commands = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
   const uint64_t every = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000;
   if (commands == 0 || every == 0) {
      std::fprintf(stderr, "usage: %s [PLUGIN [COMMANDS [EVERY]]]\n", argv[0]);
      return 2;
   }
   return Main(path, commands, every);
}
