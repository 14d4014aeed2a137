// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0

// autologon_crash_host PLUGIN DUMP: a host that hands the set command a request it cannot read,
// as a host with a stale pointer would. The unhandled-exception filter writes DUMP, a minidump
// with the exception, and the process ends with status 3; any other status means no dump.
#include <windows.h>

#include <dbghelp.h>
#include <psapi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostService.h"

namespace {

constexpr UINT kExitDumped = 3;
const char *gDumpPath = nullptr;

#if defined(__aarch64__)
// Wine's MiniDumpWriteDump reads the process through the Wine server, which reads a process by
// ptrace, and qemu-user, which runs the ARM64 tests here, has no ptrace: every read is refused and
// the dump holds no module. So on ARM64 the filter writes the same streams from the process's own
// memory: the faulting thread's context and stack, the modules with their CodeView records, the
// exception. The reader is the same dbghelp program either way.
class DumpImage {
public:
   template <typename T>
   RVA Add(const T &value) {
      return AddBytes(&value, sizeof(value));
   }

   RVA AddBytes(const void *data, size_t size) {
      bytes_.resize((bytes_.size() + 7) & ~size_t{7});
      const auto rva = static_cast<RVA>(bytes_.size());
      const auto *begin = static_cast<const BYTE *>(data);
      bytes_.insert(bytes_.end(), begin, begin + size);
      return rva;
   }

   RVA AddString(const std::wstring &text) {
      const auto length = static_cast<ULONG32>(text.size() * sizeof(WCHAR));
      const RVA rva = Add(length);
      bytes_.insert(bytes_.end(), reinterpret_cast<const BYTE *>(text.c_str()),
                    reinterpret_cast<const BYTE *>(text.c_str() + text.size() + 1));
      return rva;
   }

   template <typename T>
   T &At(RVA rva) {
      return *reinterpret_cast<T *>(bytes_.data() + rva);
   }

   std::vector<BYTE> &Bytes() { return bytes_; }

private:
   std::vector<BYTE> bytes_;
};

// A module's size, stamps and CodeView record, as its mapped headers give them.
MINIDUMP_MODULE DescribeModule(DumpImage &image, HMODULE module) {
   const auto *base = reinterpret_cast<const BYTE *>(module);
   const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
       base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
   MINIDUMP_MODULE described = {};
   described.BaseOfImage = reinterpret_cast<uintptr_t>(module);
   described.SizeOfImage = nt->OptionalHeader.SizeOfImage;
   described.CheckSum = nt->OptionalHeader.CheckSum;
   described.TimeDateStamp = nt->FileHeader.TimeDateStamp;
   WCHAR path[MAX_PATH];
   const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
   described.ModuleNameRva = image.AddString(std::wstring(path, length));
   const IMAGE_DATA_DIRECTORY &debug = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
   const auto *entries = reinterpret_cast<const IMAGE_DEBUG_DIRECTORY *>(base + debug.VirtualAddress);
   for (size_t i = 0; debug.VirtualAddress != 0 && i < debug.Size / sizeof(*entries); ++i) {
      if (entries[i].Type == IMAGE_DEBUG_TYPE_CODEVIEW && entries[i].AddressOfRawData != 0) {
         described.CvRecord = {entries[i].SizeOfData,
                               image.AddBytes(base + entries[i].AddressOfRawData, entries[i].SizeOfData)};
      }
   }
   return described;
}

bool WriteOwnDump(HANDLE file, EXCEPTION_POINTERS *pointers) {
   DumpImage image;
   constexpr ULONG32 kStreams = 5;
   const RVA header = image.Add(MINIDUMP_HEADER{});
   const RVA directory = image.AddBytes(std::vector<MINIDUMP_DIRECTORY>(kStreams).data(),
                                        kStreams * sizeof(MINIDUMP_DIRECTORY));
   ULONG32 streams = 0;
   auto stream = [&](MINIDUMP_STREAM_TYPE type, RVA rva, size_t size) {
      image.At<MINIDUMP_DIRECTORY>(directory + streams++ * sizeof(MINIDUMP_DIRECTORY)) = {
          static_cast<ULONG32>(type), {static_cast<ULONG32>(size), rva}};
   };

   MINIDUMP_SYSTEM_INFO system = {};
   system.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
   system.NumberOfProcessors = 1;
   system.PlatformId = VER_PLATFORM_WIN32_NT;
   stream(SystemInfoStream, image.Add(system), sizeof(system));

   // The faulting thread's stack, from its stack pointer to the stack's base.
   const CONTEXT &context = *pointers->ContextRecord;
   const auto *tib = reinterpret_cast<const NT_TIB *>(NtCurrentTeb());
   const DWORD64 stackTop = reinterpret_cast<uintptr_t>(tib->StackBase);
   const MINIDUMP_LOCATION_DESCRIPTOR contextAt = {sizeof(context), image.Add(context)};
   const MINIDUMP_MEMORY_DESCRIPTOR stack = {
       context.Sp,
       {static_cast<ULONG32>(stackTop - context.Sp),
        image.AddBytes(reinterpret_cast<const void *>(context.Sp), stackTop - context.Sp)}};

   const ULONG32 one = 1;
   const RVA threads = image.Add(one);
   MINIDUMP_THREAD thread = {};
   thread.ThreadId = GetCurrentThreadId();
   thread.Teb = reinterpret_cast<uintptr_t>(NtCurrentTeb());
   thread.Stack = stack;
   thread.ThreadContext = contextAt;
   image.AddBytes(&thread, sizeof(thread));
   stream(ThreadListStream, threads, sizeof(one) + sizeof(thread));

   const RVA memory = image.Add(one);
   image.AddBytes(&stack, sizeof(stack));
   stream(MemoryListStream, memory, sizeof(one) + sizeof(stack));

   HMODULE modules[64];
   DWORD needed = 0;
   if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof(modules), &needed)) {
      return false;
   }
   const auto count = static_cast<ULONG32>(std::min<size_t>(needed / sizeof(HMODULE), 64));
   std::vector<MINIDUMP_MODULE> described;
   for (ULONG32 i = 0; i < count; ++i) {
      described.push_back(DescribeModule(image, modules[i]));
   }
   // A module list's entries follow its count without padding.
   std::vector<BYTE> list(sizeof(count) + count * sizeof(MINIDUMP_MODULE));
   std::memcpy(list.data(), &count, sizeof(count));
   std::memcpy(list.data() + sizeof(count), described.data(), count * sizeof(MINIDUMP_MODULE));
   stream(ModuleListStream, image.AddBytes(list.data(), list.size()), list.size());

   const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
   MINIDUMP_EXCEPTION_STREAM exception = {};
   exception.ThreadId = GetCurrentThreadId();
   exception.ExceptionRecord.ExceptionCode = record.ExceptionCode;
   exception.ExceptionRecord.ExceptionFlags = record.ExceptionFlags;
   exception.ExceptionRecord.ExceptionAddress = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
   exception.ExceptionRecord.NumberParameters = record.NumberParameters;
   for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
      exception.ExceptionRecord.ExceptionInformation[i] = record.ExceptionInformation[i];
   }
   exception.ThreadContext = contextAt;
   stream(ExceptionStream, image.Add(exception), sizeof(exception));

   MINIDUMP_HEADER &head = image.At<MINIDUMP_HEADER>(header);
   head.Signature = MINIDUMP_SIGNATURE;
   head.Version = MINIDUMP_VERSION;
   head.NumberOfStreams = streams;
   head.StreamDirectoryRva = directory;
   head.Flags = MiniDumpNormal;
   DWORD written = 0;
   return WriteFile(file, image.Bytes().data(), static_cast<DWORD>(image.Bytes().size()), &written,
                    nullptr) &&
          written == image.Bytes().size();
}
#endif

LONG WINAPI WriteDump(EXCEPTION_POINTERS *pointers) {
   HANDLE file =
       CreateFileA(gDumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
#if defined(__aarch64__)
   const bool written = file != INVALID_HANDLE_VALUE && WriteOwnDump(file, pointers);
#else
   MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
   const bool written =
       file != INVALID_HANDLE_VALUE && MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                                         MiniDumpNormal, &exception, nullptr, nullptr);
#endif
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
