// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// autoLogon.dll under Wine: each command through the stand-in host service and its handler called
// straight, beside a reference that makes only the Win32 calls the command must make, in its
// order. Plain QueryPerformanceCounter loops, repeated: the cases of a command take turns chunk
// by chunk within each round, and every round's figure of every case is printed, so that a ratio
// can be taken within each round, between figures that the same slow spells hit. Two more cases
// call the handler with the plug-in's Win32 imports stubbed, and then its Debug and Log imports
// as well: what the command costs besides Windows, and how much of that is log lines.
//
// HKEY_LOCAL_MACHINE is redirected to a scratch key under HKEY_CURRENT_USER for the whole run, so
// the prefix's own settings stay untouched. LSA is Wine's for the plug-in and the references
// alike; Wine's refuses to store a secret, so set fails at its last step in both.
//
// Prints "check COMMAND CASE OUTCOME" for every case, then "wine COMMAND ROUND CASE NANOSECONDS"
// (per call, the round's mean) for every round and case; rounds are numbered from FIRST-ROUND, so
// that several processes of one run can append to one file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Direct.h"
#include "HostService.h"
#include "ImportStubs.h"
#include "Inputs.h"
#include "References.h"
#include "halvik/control.h"
#include "standin/winlogon.h"

namespace {

constexpr wchar_t kScratchPath[] = L"Software\\AutologonBench";
// Calls per timed chunk.
constexpr unsigned kChunk = 32;

HKEY gScratch = nullptr;
const void *gPlugin = nullptr;

void SetString(HKEY key, const wchar_t *name, const std::string &ascii) {
   std::wstring wide(ascii.begin(), ascii.end());
   RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(wide.c_str()),
                  static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// An empty Winlogon key, or for query one that holds an enabled logon.
void Scene(const std::string &command) {
   RegDeleteTreeW(gScratch, nullptr);
   HKEY key = nullptr;
   RegCreateKeyExW(HKEY_LOCAL_MACHINE, standin::kWinlogonSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                   nullptr);
   if (command == bench::kQuery) {
      SetString(key, L"AutoAdminLogon", "1");
      SetString(key, L"DefaultUserName", bench::kUser);
   }
   RegCloseKey(key);
   HostLog_Clear();
   HostFault_Reset();
}

struct Case {
   std::string name;
   std::function<void()> run;          // the timed call
   std::function<std::string()> check; // the same call once, saying how it ended
   bench::Stubs stubs = bench::Stubs::None;
   std::vector<double> figures = {}; // nanoseconds per call, one per round
};

// One chunk of calls in nanoseconds per call; the stubs go in and out with the clock stopped.
double Chunk(const Case &item, double ticksPerNanosecond) {
   bench::ImportStubs stubs(gPlugin, item.stubs);
   LARGE_INTEGER start;
   LARGE_INTEGER stop;
   QueryPerformanceCounter(&start);
   for (unsigned i = 0; i < kChunk; ++i) {
      item.run();
   }
   QueryPerformanceCounter(&stop);
   return static_cast<double>(stop.QuadPart - start.QuadPart) / ticksPerNanosecond / kChunk;
}

std::string ReplyOutcome(const hostservice::CommandReply &reply) {
   std::string outcome = reply.result == TRUE ? "TRUE" : "FALSE";
   if (reply.form == hostservice::ReplyForm::ErrorText) {
      outcome += " \"" + reply.Text() + "\"";
   } else {
      outcome += " " + std::to_string(reply.bytes.size()) + " bytes";
   }
   if (!reply.violations.empty()) {
      outcome += " with violations";
   }
   return outcome;
}

std::string ReferenceText(const bench::ReferenceOutcome &outcome, bool lsa) {
   std::string text = outcome.registryOk ? "registry ok" : "registry FAILED";
   if (lsa) {
      char status[16];
      std::snprintf(status, sizeof(status), "0x%08llx", static_cast<unsigned long long>(outcome.lsaStatus));
      text += std::string(", LsaStorePrivateData ") + status;
   }
   return text;
}

std::vector<Case> CasesOf(hostservice::HostService &host, const std::string &command,
                          bench::SetTexts &texts) {
   const std::vector<uint8_t> args =
       command == bench::kSet ? bench::SetArgs(bench::kUserName, bench::kPassword) : std::vector<uint8_t>{};
   RpcCommandHandler handler = bench::FindHandler(host, command);
   auto direct = [handler, args]() { bench::CallHandler(handler, args); };
   auto directCheck = [handler, args]() {
      return std::string(bench::CallHandler(handler, args) == TRUE ? "TRUE" : "FALSE");
   };
   std::vector<Case> cases;
   cases.push_back({"service", [&host, command, args]() { host.Dispatch(command, args); },
                    [&host, command, args]() { return ReplyOutcome(host.Dispatch(command, args)); }});
   cases.push_back({"direct", direct, directCheck});
   if (command == bench::kRequirements) {
      cases.push_back({"reference", []() { bench::ReferenceRequirements(); },
                       []() { return std::string(bench::ReferenceRequirements() ? "encoded" : "FAILED"); }});
   } else if (command == bench::kQuery) {
      cases.push_back({"reference", []() { bench::ReferenceQuery(); },
                       []() { return ReferenceText(bench::ReferenceQuery(), false); }});
      cases.push_back({"reference-one-open", []() { bench::ReferenceQueryOneOpen(); },
                       []() { return ReferenceText(bench::ReferenceQueryOneOpen(), false); }});
   } else if (command == bench::kSet) {
      cases.push_back({"reference", [&texts]() { bench::ReferenceSet(texts); },
                       [&texts]() { return ReferenceText(bench::ReferenceSet(texts), true); }});
   } else {
      cases.push_back({"reference", [&texts]() { bench::ReferenceClear(texts); },
                       [&texts]() { return ReferenceText(bench::ReferenceClear(texts), true); }});
   }
   cases.push_back({"own", direct, directCheck, bench::Stubs::Win32});
   cases.push_back({"own-unlogged", direct, directCheck, bench::Stubs::Win32AndLogging});
   return cases;
}

void Measure(hostservice::HostService &host, const char *command, unsigned iterations, unsigned rounds,
             unsigned firstRound) {
   LARGE_INTEGER frequency;
   QueryPerformanceFrequency(&frequency);
   const double ticksPerNanosecond = static_cast<double>(frequency.QuadPart) / 1e9;
   bench::SetTexts texts = bench::MakeSetTexts(bench::kDomain, bench::kUser, bench::kPassword);
   std::vector<Case> cases = CasesOf(host, command, texts);
   const std::string name = std::string(command).substr(std::string(command).rfind('.') + 1);
   Scene(command);
   for (const Case &item : cases) {
      bench::ImportStubs stubs(gPlugin, item.stubs);
      HostLog_Clear();
      HostFault_Reset();
      const std::string outcome = item.check();
      std::printf("check %s %s %s (%zu log lines, %zu host-library calls)%s\n", name.c_str(),
                  item.name.c_str(), outcome.c_str(), HostLog_Count(), HostCalls_Count(),
                  stubs.Complete() ? "" : " (stubs incomplete)");
   }
   // A round is `iterations` calls of every case, chunk by chunk in turn, so that a slow spell of
   // the machine hits every case alike; a case's figure for the round is its mean over its chunks.
   for (unsigned round = 0; round < rounds; ++round) {
      std::vector<double> sums(cases.size(), 0.0);
      unsigned chunks = 0;
      for (unsigned done = 0; done < iterations; done += kChunk, ++chunks) {
         for (size_t i = 0; i < cases.size(); ++i) {
            sums[i] += Chunk(cases[i], ticksPerNanosecond);
            // With the clock stopped: the host library's journal and log sink.
            HostLog_Clear();
            HostFault_Reset();
         }
      }
      for (size_t i = 0; i < cases.size(); ++i) {
         cases[i].figures.push_back(sums[i] / chunks);
      }
   }
   for (unsigned round = 0; round < rounds; ++round) {
      for (const Case &item : cases) {
         std::printf("wine %s %u %s %.1f\n", name.c_str(), firstRound + round, item.name.c_str(),
                     item.figures[round]);
      }
   }
   std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
   if (argc < 2) {
      std::fprintf(stderr, "usage: %s PLUGIN [ITERATIONS [ROUNDS [FIRST-ROUND]]]\n", argv[0]);
      return 2;
   }
   const unsigned iterations = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 128;
   const unsigned rounds = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 40;
   const unsigned firstRound = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0;

   if (RegCreateKeyExW(HKEY_CURRENT_USER, kScratchPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gScratch,
                       nullptr) != ERROR_SUCCESS ||
       RegOverridePredefKey(HKEY_LOCAL_MACHINE, gScratch) != ERROR_SUCCESS) {
      std::fprintf(stderr, "cannot redirect HKEY_LOCAL_MACHINE to a scratch key\n");
      return 1;
   }
   int status = 0;
   {
      hostservice::HostService host;
      std::string error;
      if (!host.Load(argv[1], error)) {
         std::fprintf(stderr, "%s\n", error.c_str());
         status = 1;
      } else if (bench::FindHandler(host, bench::kRequirements) == nullptr ||
                 bench::FindHandler(host, bench::kSet) == nullptr ||
                 bench::FindHandler(host, bench::kQuery) == nullptr ||
                 bench::FindHandler(host, bench::kClear) == nullptr) {
         std::fprintf(stderr, "%s does not register the four commands\n", argv[1]);
         status = 1;
      } else {
         gPlugin = host.Library()->Base();
         for (const char *command : {bench::kRequirements, bench::kQuery, bench::kSet, bench::kClear}) {
            Measure(host, command, iterations, rounds, firstRound);
         }
      }
   }
   RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
   RegDeleteTreeW(gScratch, nullptr);
   RegCloseKey(gScratch);
   RegDeleteKeyW(HKEY_CURRENT_USER, kScratchPath);
   return status;
}
