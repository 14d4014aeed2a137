// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The four commands of the built autoLogon.so through the stand-in host service, on the Win32
// subset, beside their handlers called straight and the references that make only the calls a
// command needs; then how set and query grow with the texts' lengths. The host library journals
// and counts every call and keeps every log line, and the Win32 subset journals every call: both
// are part of every figure here. Their stores are emptied outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <win32/control.h>

#include "Direct.h"
#include "HostService.h"
#include "Inputs.h"
#include "References.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"
#include "standin/winlogon.h"

namespace {

constexpr uint32_t kRegSz = 1;
constexpr int64_t kStatusObjectNameNotFound = 0xC0000034;
// The journals and the log sink grow with every call; this many iterations between emptyings
// keeps them small without the emptying costing anything that shows.
constexpr int64_t kCleanupEvery = 512;

hostservice::HostService *gHost = nullptr;

std::vector<uint8_t> RegSz(const std::string &ascii) {
   std::vector<uint8_t> bytes;
   for (char c : ascii) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(0);
   }
   bytes.push_back(0);
   bytes.push_back(0);
   return bytes;
}

void EmptyJournals() {
   HostLog_Clear();
   HostFault_Reset();
   win32::ClearJournal();
}

// An empty Winlogon key, or for query one that holds an enabled logon of `storedUser`.
void Scene(const std::string &command, const std::string &storedUser = bench::kUser) {
   win32::Reset();
   win32::CreateKey(standin::kWinlogonPath);
   if (command == bench::kQuery) {
      win32::SetValue(standin::kWinlogonPath, "AutoAdminLogon", kRegSz, RegSz("1"));
      win32::SetValue(standin::kWinlogonPath, "DefaultUserName", kRegSz, RegSz(storedUser));
   }
   EmptyJournals();
}

// What one call leaves in the journals: host-library calls, Win32 calls, log lines.
template <typename Body>
void CountWork(benchmark::State &state, Body &body) {
   EmptyJournals();
   body();
   state.counters["host_calls"] = static_cast<double>(HostCalls_Count());
   state.counters["win32_calls"] = static_cast<double>(win32::Journal().size());
   state.counters["log_lines"] = static_cast<double>(HostLog_Count());
   EmptyJournals();
}

template <typename Body>
void Loop(benchmark::State &state, Body body, bool count) {
   // The figure is only worth having for a command that answers as it should.
   if (!body()) {
      state.SkipWithError("unexpected outcome");
      return;
   }
   if (count) {
      CountWork(state, body);
   }
   int64_t since = 0;
   for (auto _ : state) {
      benchmark::DoNotOptimize(body());
      if (++since == kCleanupEvery) {
         state.PauseTiming();
         EmptyJournals();
         state.ResumeTiming();
         since = 0;
      }
   }
}

std::function<bool()> ViaService(const std::string &command, std::vector<uint8_t> args) {
   return [command, args]() {
      const hostservice::CommandReply reply = gHost->Dispatch(command, args);
      return reply.result == TRUE && reply.violations.empty();
   };
}

std::function<bool()> Direct(const std::string &command, std::vector<uint8_t> args) {
   RpcCommandHandler handler = bench::FindHandler(*gHost, command);
   return [handler, args]() { return handler != nullptr && bench::CallHandler(handler, args) == TRUE; };
}

std::function<bool()> Reference(const std::string &command) {
   if (command == bench::kRequirements) {
      return bench::ReferenceRequirements;
   }
   if (command == bench::kQuery) {
      return []() { return bench::ReferenceQuery().registryOk; };
   }
   auto texts =
       std::make_shared<bench::SetTexts>(bench::MakeSetTexts(bench::kDomain, bench::kUser, bench::kPassword));
   if (command == bench::kSet) {
      return [texts]() {
         const bench::ReferenceOutcome outcome = bench::ReferenceSet(*texts);
         return outcome.registryOk && outcome.lsaStatus == 0;
      };
   }
   return [texts]() {
      const bench::ReferenceOutcome outcome = bench::ReferenceClear(*texts);
      return outcome.registryOk && (outcome.lsaStatus == 0 || outcome.lsaStatus == kStatusObjectNameNotFound);
   };
}

std::vector<uint8_t> ArgsOf(const std::string &command) {
   return command == bench::kSet ? bench::SetArgs(bench::kUserName, bench::kPassword)
                                 : std::vector<uint8_t>{};
}

std::string ShortName(const std::string &command) {
   return command.substr(command.rfind('.') + 1);
}

void RegisterCommands() {
   for (const char *command : {bench::kRequirements, bench::kQuery, bench::kSet, bench::kClear}) {
      const std::string name = "command/" + ShortName(command);
      const std::string text = command;
      benchmark::RegisterBenchmark((name + "/service").c_str(), [text](benchmark::State &state) {
         Scene(text);
         Loop(state, ViaService(text, ArgsOf(text)), true);
      });
      benchmark::RegisterBenchmark((name + "/direct").c_str(), [text](benchmark::State &state) {
         Scene(text);
         Loop(state, Direct(text, ArgsOf(text)), false);
      });
      benchmark::RegisterBenchmark((name + "/reference").c_str(), [text](benchmark::State &state) {
         Scene(text);
         Loop(state, Reference(text), true);
      });
   }
   benchmark::RegisterBenchmark("command/query/reference-one-open", [](benchmark::State &state) {
      Scene(bench::kQuery);
      Loop(
          state, []() { return bench::ReferenceQueryOneOpen().registryOk; }, true);
   });
}

void RegisterSweeps() {
   for (size_t length : bench::kSweepLengths) {
      const std::string suffix = "/" + std::to_string(length);
      benchmark::RegisterBenchmark(("sweep/set-user" + suffix).c_str(), [length](benchmark::State &state) {
         Scene(bench::kSet);
         Loop(state, ViaService(bench::kSet, bench::SetArgs(bench::Text(length, 'a'), bench::kPassword)),
              true);
      });
      benchmark::RegisterBenchmark(
          ("sweep/set-password" + suffix).c_str(), [length](benchmark::State &state) {
             Scene(bench::kSet);
             Loop(state, ViaService(bench::kSet, bench::SetArgs(bench::kUserName, bench::Text(length, 'A'))),
                  true);
          });
      benchmark::RegisterBenchmark(("sweep/query-user" + suffix).c_str(), [length](benchmark::State &state) {
         Scene(bench::kQuery, bench::Text(length, 'a'));
         Loop(state, ViaService(bench::kQuery, {}), true);
      });
   }
}

// One exported host-library call (journal entry, call count, fault check) and one stream
// operation (call count, fault check): bookkeeping the stand-in does for its tests.
void RegisterHostCalls() {
   benchmark::RegisterBenchmark("host/journaled-call", [](benchmark::State &state) {
      XDR stream = {};
      char byte = 0;
      Loop(
          state,
          [&stream, &byte]() {
             xdrmem_create(&stream, &byte, 0, XDR_DECODE);
             return stream.x_ops != nullptr;
          },
          false);
   });
   // The plug-in's commonest lines: a handler's Enter line, and a registry failure with a wide name.
   benchmark::RegisterBenchmark("host/log-line", [](benchmark::State &state) {
      Loop(
          state,
          []() {
             Debug("%s: Enter.\n", "AutologonSet");
             return true;
          },
          false);
   });
   benchmark::RegisterBenchmark("host/log-line-wide", [](benchmark::State &state) {
      Loop(
          state,
          []() {
             Log("%s: Failed to delete value \"%S\", last error %#lx.\n", "RegistryKey::DeleteValue",
                 u"AutoLogonCount", uint32_t{2});
             return true;
          },
          false);
   });
   benchmark::RegisterBenchmark("host/stream-operation", [](benchmark::State &state) {
      XDR stream = {};
      char byte = 0;
      xdrmem_create(&stream, &byte, 0, XDR_ENCODE);
      const long word = 0;
      Loop(
          state, [&stream, &word]() { return stream.x_ops->x_putlong(&stream, &word) == FALSE; }, false);
   });
}

} // namespace

int main(int argc, char **argv) {
   const char *path = std::getenv("AUTOLOGON_PLUGIN");
   auto host = std::make_unique<hostservice::HostService>();
   std::string error;
   if (!host->Load(path != nullptr ? path : AUTOLOGON_PLUGIN_PATH, error)) {
      std::fprintf(stderr, "autologon_bench: %s\n", error.c_str());
      return 1;
   }
   gHost = host.get();
   RegisterCommands();
   RegisterSweeps();
   RegisterHostCalls();
   benchmark::Initialize(&argc, argv);
   if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      return 1;
   }
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   gHost = nullptr;
   win32::Reset();
   return 0;
}
