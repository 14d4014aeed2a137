// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0

// autologon_load_probe PLUGIN: loads the plug-in as the host service does, with the host library
// already loaded (this program imports it), registers it through ordinal 1 and frees it. Wine's
// debug output shows what happens meanwhile: the marks go out through OutputDebugStringA
// (+debugstr), so that check_load.py can tell the load's calls and DLL loads from the free's.
// It prints the module's address range; its stack guard, read at the address that the image's
// load configuration gives for the security cookie, as the loader left it; and the image offset
// of each handler in the descriptor's rows, which the host calls through a pointer.
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "halvik/hostlib.h"
#include "halvik/plugin.h"

namespace {

// A reference that makes this program import the host library, which the loader then maps first.
void (*const volatile gHostLibrary)(const char *, ...) = &Debug;

const IMAGE_LOAD_CONFIG_DIRECTORY64 *LoadConfigOf(HMODULE module, const IMAGE_NT_HEADERS64 *&headers) {
   const auto *base = reinterpret_cast<const unsigned char *>(module);
   const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
   headers = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
   const IMAGE_DATA_DIRECTORY &directory =
       headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
   if (directory.VirtualAddress == 0 ||
       directory.Size < offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, SecurityCookie) + sizeof(ULONGLONG)) {
      return nullptr;
   }
   return reinterpret_cast<const IMAGE_LOAD_CONFIG_DIRECTORY64 *>(base + directory.VirtualAddress);
}

// The rows of one registration: each row's name and handler, by its member pointers.
template <typename Row, typename Handler>
void PrintHandlers(const GArray *rows, const char *Row::*name, Handler Row::*handler, uintptr_t base) {
   for (guint i = 0; i < rows->len; ++i) {
      const Row &row = reinterpret_cast<const Row *>(rows->data)[i];
      std::printf("handler %s 0x%" PRIxPTR "\n", row.*name, reinterpret_cast<uintptr_t>(row.*handler) - base);
   }
}

} // namespace

int main(int argc, char **argv) {
   if (argc != 2) {
      std::fputs("usage: autologon_load_probe PLUGIN\n", stderr);
      return 2;
   }
   // The host library is mapped before the plug-in, as in the host service's process.
   if (gHostLibrary == nullptr || GetModuleHandleW(L"halvik.dll") == nullptr) {
      std::fputs("halvik.dll is not loaded\n", stderr);
      return 1;
   }
   std::wstring path(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));

   OutputDebugStringA("autologon-probe: load begins");
   HMODULE plugin = LoadLibraryW(path.c_str());
   OutputDebugStringA("autologon-probe: load ends");
   if (plugin == nullptr) {
      std::printf("cannot load %s: error %lu\n", argv[1], GetLastError());
      return 1;
   }

   const IMAGE_NT_HEADERS64 *headers = nullptr;
   const IMAGE_LOAD_CONFIG_DIRECTORY64 *config = LoadConfigOf(plugin, headers);
   const auto base = reinterpret_cast<uintptr_t>(plugin);
   std::printf("module 0x%" PRIxPTR " size 0x%lx\n", base, headers->OptionalHeader.SizeOfImage);
   if (config == nullptr || config->SecurityCookie == 0) {
      std::printf("guard none\n");
   } else {
      std::printf("guard 0x%016" PRIx64 "\n", *reinterpret_cast<const uint64_t *>(config->SecurityCookie));
   }

   auto onLoad = reinterpret_cast<HalvikOnLoadFn>(
       reinterpret_cast<void (*)()>(GetProcAddress(plugin, MAKEINTRESOURCEA(1))));
   const PluginDescriptor *descriptor = onLoad != nullptr ? onLoad(nullptr) : nullptr;
   if (descriptor == nullptr) {
      std::printf("no descriptor from ordinal 1\n");
      return 1;
   }
   const GArray *registrations = descriptor->registrations;
   for (guint i = 0; i < registrations->len; ++i) {
      const RegistrationEntry &entry = reinterpret_cast<const RegistrationEntry *>(registrations->data)[i];
      if (entry.kind == REGISTRATION_RPC_COMMANDS) {
         PrintHandlers(entry.entries, &RpcCommandEntry::commandName, &RpcCommandEntry::handler, base);
      } else if (entry.kind == REGISTRATION_SIGNALS) {
         PrintHandlers(entry.entries, &SignalHookEntry::signalName, &SignalHookEntry::handler, base);
      }
   }
   std::fflush(stdout);

   OutputDebugStringA("autologon-probe: free begins");
   const BOOL freed = FreeLibrary(plugin);
   OutputDebugStringA("autologon-probe: free ends");
   if (!freed) {
      std::printf("cannot free %s: error %lu\n", argv[1], GetLastError());
      return 1;
   }
   return 0;
}
