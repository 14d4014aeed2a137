// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0

// autologon_symbols: what a Windows debugger reads of autoLogon.dll through dbghelp, which finds
// the PDB by the DLL's CodeView record on its search path, the DLL's folder.
//
//   autologon_symbols live PLUGIN       4 bytes into HalvikOnLoad and into each handler
//   autologon_symbols dump DUMP PLUGIN  a crash dump's exception and its frames in the plug-in
//
// Each address is printed as "NAME+0xDISPLACEMENT at FILE:LINE" for tests/symbols/check_symbols.py.
// The addresses come from the loaded DLL (its export, its descriptor's rows) or from the dump,
// never from dbghelp. Exit status 1 when the plug-in, the dump or the symbols cannot be read.
#include <windows.h>

#include <dbghelp.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "HostService.h"

namespace {

constexpr DWORD64 kIntoFunction = 4;
constexpr int kMaxFrames = 16;

std::wstring AnsiToWide(const char *text) {
   std::wstring wide(std::strlen(text) + 1, L'\0');
   wide.resize(static_cast<size_t>(
       MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size())) - 1));
   return wide;
}

const char *TypeName(SYM_TYPE type) {
   static const char *const kNames[] = {"SymNone",     "SymCoff", "SymCv",  "SymPdb",    "SymExport",
                                        "SymDeferred", "SymSym",  "SymDia", "SymVirtual"};
   return static_cast<size_t>(type) < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "unknown";
}

// Wine writes its own lines straight to standard error, so a marker must not wait in a buffer.
void Mark(const char *line) {
   std::fputs(line, stderr);
   std::fflush(stderr);
}

// The lines on standard error between the two markers are dbghelp's own (see check_symbols.py).
bool LoadSymbols(HANDLE process, const char *plugin, DWORD64 base, DWORD size) {
   const std::wstring path = AnsiToWide(plugin);
   const std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
   SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
   if (!SymInitializeW(process, folder.c_str(), FALSE)) {
      std::printf("SymInitializeW failed: error %lu\n", GetLastError());
      return false;
   }
   Mark("dbghelp: loading the symbols\n");
   const DWORD64 loaded = SymLoadModuleExW(process, nullptr, path.c_str(), nullptr, base, size, nullptr, 0);
   Mark("dbghelp: symbols loaded\n");
   IMAGEHLP_MODULEW64 module = {};
   module.SizeOfStruct = sizeof(module);
   if (loaded == 0 || !SymGetModuleInfoW64(process, base, &module)) {
      std::printf("cannot load the symbols of %s: error %lu\n", plugin, GetLastError());
      return false;
   }
   std::printf("symbols %s pdb %ls lines %d\n", TypeName(module.SymType), module.LoadedPdbName,
               module.LineNumbers);
   return true;
}

// A caller's frame holds a return address, which may already be the next line's: its line is
// looked up one byte before.
void PrintSymbol(HANDLE process, DWORD64 address, DWORD64 lineAddress) {
   struct {
      SYMBOL_INFOW info;
      WCHAR name[MAX_SYM_NAME];
   } symbol = {};
   symbol.info.SizeOfStruct = sizeof(symbol.info);
   symbol.info.MaxNameLen = MAX_SYM_NAME;
   DWORD64 displacement = 0;
   if (!SymFromAddrW(process, address, &displacement, &symbol.info)) {
      std::printf("no symbol (error %lu)\n", GetLastError());
      return;
   }
   std::printf("%ls+0x%" PRIx64, symbol.info.Name, displacement);
   IMAGEHLP_LINEW64 line = {};
   line.SizeOfStruct = sizeof(line);
   DWORD lineDisplacement = 0;
   if (SymGetLineFromAddrW64(process, lineAddress, &lineDisplacement, &line)) {
      std::printf(" at %ls:%lu\n", line.FileName, line.LineNumber);
   } else {
      std::printf(" at no line (error %lu)\n", GetLastError());
   }
}

int Live(const char *plugin) {
   hostservice::HostService host;
   std::string error;
   if (!host.Load(plugin, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
   }
   HANDLE process = GetCurrentProcess();
   if (!LoadSymbols(process, plugin, reinterpret_cast<uintptr_t>(host.Library()->Base()), 0)) {
      return 1;
   }
   auto resolve = [process](const std::string &source, uintptr_t address) {
      std::printf("address %s+0x%" PRIx64 ": ", source.c_str(), kIntoFunction);
      PrintSymbol(process, address + kIntoFunction, address + kIntoFunction);
   };
   resolve("HalvikOnLoad", reinterpret_cast<uintptr_t>(host.Entry()));
   for (const auto &command : host.Tables().commands) {
      resolve(command.name, reinterpret_cast<uintptr_t>(command.handler));
   }
   for (const auto &signal : host.Tables().signals) {
      resolve(signal.name, reinterpret_cast<uintptr_t>(signal.handler));
   }
   SymCleanup(process);
   return 0;
}

// The stack walk reads the threads' stacks from the dump; Wine's dbghelp takes the plug-in's
// unwind data from the DLL it loaded.
const BYTE *gDump = nullptr;
const MINIDUMP_MEMORY_LIST *gRanges = nullptr;

BOOL CALLBACK ReadDumpMemory(HANDLE, DWORD64 address, void *buffer, DWORD size, DWORD *read) {
   for (ULONG i = 0; i < gRanges->NumberOfMemoryRanges; ++i) {
      const MINIDUMP_MEMORY_DESCRIPTOR &range = gRanges->MemoryRanges[i];
      if (address >= range.StartOfMemoryRange &&
          address + size <= range.StartOfMemoryRange + range.Memory.DataSize) {
         std::memcpy(buffer, gDump + range.Memory.Rva + (address - range.StartOfMemoryRange), size);
         *read = size;
         return TRUE;
      }
   }
   return FALSE;
}

template <typename Stream>
const Stream *FindStream(const BYTE *dump, MINIDUMP_STREAM_TYPE type) {
   MINIDUMP_DIRECTORY *directory = nullptr;
   void *stream = nullptr;
   ULONG size = 0;
   if (!MiniDumpReadDumpStream(const_cast<BYTE *>(dump), type, &directory, &stream, &size)) {
      return nullptr;
   }
   return static_cast<const Stream *>(stream);
}

const MINIDUMP_MODULE *FindModule(const BYTE *dump, const MINIDUMP_MODULE_LIST &modules,
                                  const wchar_t *name) {
   for (ULONG i = 0; i < modules.NumberOfModules; ++i) {
      const auto *path = reinterpret_cast<const MINIDUMP_STRING *>(dump + modules.Modules[i].ModuleNameRva);
      const std::wstring file(path->Buffer, path->Length / sizeof(WCHAR));
      if (_wcsicmp(file.substr(file.find_last_of(L"\\/") + 1).c_str(), name) == 0) {
         return &modules.Modules[i];
      }
   }
   return nullptr;
}

int Dump(const char *dumpPath, const char *plugin) {
   HANDLE file = CreateFileA(dumpPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
   HANDLE mapping = file != INVALID_HANDLE_VALUE
                        ? CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                        : nullptr;
   const auto *dump = static_cast<const BYTE *>(
       mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr);
   if (dump == nullptr) {
      std::printf("cannot read the dump %s: error %lu\n", dumpPath, GetLastError());
      return 1;
   }
   const auto *exception = FindStream<MINIDUMP_EXCEPTION_STREAM>(dump, ExceptionStream);
   const auto *modules = FindStream<MINIDUMP_MODULE_LIST>(dump, ModuleListStream);
   const auto *ranges = FindStream<MINIDUMP_MEMORY_LIST>(dump, MemoryListStream);
   const MINIDUMP_MODULE *module =
       modules != nullptr ? FindModule(dump, *modules, L"autoLogon.dll") : nullptr;
   if (exception == nullptr || module == nullptr || ranges == nullptr) {
      std::printf("the dump lacks its exception (%d), autoLogon.dll in its modules (%d) or its memory (%d)\n",
                  exception != nullptr, module != nullptr, ranges != nullptr);
      return 1;
   }
   const MINIDUMP_EXCEPTION &record = exception->ExceptionRecord;
   std::printf("exception 0x%08lx at 0x%" PRIx64 " access %" PRIu64 " 0x%" PRIx64 "\n",
               static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress,
               record.ExceptionInformation[0], record.ExceptionInformation[1]);
   std::printf("image autoLogon.dll base 0x%" PRIx64 " size 0x%lx\n", module->BaseOfImage,
               static_cast<unsigned long>(module->SizeOfImage));

   // The dump's file handle names the dbghelp session: any unique value does for one that is
   // no live process.
   HANDLE process = file;
   if (!LoadSymbols(process, plugin, module->BaseOfImage, module->SizeOfImage)) {
      return 1;
   }
   gDump = dump;
   gRanges = ranges;

   CONTEXT context;
   std::memcpy(&context, dump + exception->ThreadContext.Rva, sizeof(context));
   STACKFRAME64 frame = {};
#if defined(__x86_64__)
   constexpr DWORD kMachine = IMAGE_FILE_MACHINE_AMD64;
   frame.AddrPC = {context.Rip, 0, AddrModeFlat};
   frame.AddrStack = {context.Rsp, 0, AddrModeFlat};
   frame.AddrFrame = {context.Rbp, 0, AddrModeFlat};
#elif defined(__aarch64__)
   constexpr DWORD kMachine = IMAGE_FILE_MACHINE_ARM64;
   frame.AddrPC = {context.Pc, 0, AddrModeFlat};
   frame.AddrStack = {context.Sp, 0, AddrModeFlat};
   frame.AddrFrame = {context.Fp, 0, AddrModeFlat};
#else
#error "no stack walk for this architecture"
#endif
   for (int depth = 0;
        depth < kMaxFrames && StackWalk64(kMachine, process, nullptr, &frame, &context, ReadDumpMemory,
                                          SymFunctionTableAccess64, SymGetModuleBase64, nullptr);
        ++depth) {
      const DWORD64 pc = frame.AddrPC.Offset;
      std::printf("frame %d 0x%" PRIx64 ": ", depth, pc);
      PrintSymbol(process, pc, depth == 0 ? pc : pc - 1);
   }
   SymCleanup(process);
   return 0;
}

} // namespace

int main(int argc, char **argv) {
   if (argc == 3 && std::strcmp(argv[1], "live") == 0) {
      return Live(argv[2]);
   }
   if (argc == 4 && std::strcmp(argv[1], "dump") == 0) {
      return Dump(argv[2], argv[3]);
   }
   std::fputs("usage: autologon_symbols live PLUGIN | dump DUMP PLUGIN\n", stderr);
   return 2;
}
