// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0

// autologon_crash_host PLUGIN DUMP: a host that hands the set command a request it cannot read,
// as a host with a stale pointer would. The unhandled-exception filter writes DUMP, a minidump
// with the exception, and the process ends with status 3; any other status means no dump.
#include <windows.h>

#include <dbghelp.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "HostService.h"

namespace {

constexpr UINT kExitDumped = 3;
const char *gDumpPath = nullptr;

LONG WINAPI WriteDump(EXCEPTION_POINTERS *pointers) {
   HANDLE file =
       CreateFileA(gDumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
   MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
   const bool written =
       file != INVALID_HANDLE_VALUE && MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                                         MiniDumpNormal, &exception, nullptr, nullptr);
   const DWORD error = GetLastError();
   CloseHandle(file);
   if (written) {
      std::printf("dumped exception 0x%08lx to %s\n", pointers->ExceptionRecord->ExceptionCode, gDumpPath);
   } else {
      std::printf("cannot write the dump %s: error %lu\n", gDumpPath, error);
   }
   std::fflush(stdout);
   // Nothing of the crashed process runs after the dump, not even its DLLs' detach.
   TerminateProcess(GetCurrentProcess(), written ? kExitDumped : 1);
   return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char **argv) {
   if (argc != 3) {
      std::fputs("usage: autologon_crash_host PLUGIN DUMP\n", stderr);
      return 2;
   }
   gDumpPath = argv[2];
   hostservice::HostService host;
   std::string error;
   if (!host.Load(argv[1], error)) {
      std::printf("%s\n", error.c_str());
      return 1;
   }
   RpcCommandHandler handler = nullptr;
   for (const auto &command : host.Tables().commands) {
      if (command.name == "ghi.guest.autologon.set") {
         handler = command.handler;
      }
   }
   auto *request = static_cast<RpcRequest *>(
       VirtualAlloc(nullptr, sizeof(RpcRequest), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
   if (handler == nullptr || request == nullptr) {
      std::printf("no set handler or no page: handler %d, page %d\n", handler != nullptr, request != nullptr);
      return 1;
   }
   std::printf("request 0x%" PRIxPTR " size %zu\n", reinterpret_cast<uintptr_t>(request), sizeof(RpcRequest));
   std::fflush(stdout);
   // Wine's MiniDumpWriteDump first loads every module's symbols, and looking for their PDBs opens
   // the files of the working folder, the open dump among them. Deferred, none is looked for.
   SymSetOptions(SYMOPT_DEFERRED_LOADS);
   SetUnhandledExceptionFilter(WriteDump);
   handler(request);
   std::printf("the set handler returned from an unreadable request\n");
   return 1;
}
