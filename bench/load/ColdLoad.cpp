// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A plug-in loaded cold: LoadLibraryW, GetProcAddress of ordinal 1, HalvikOnLoad and FreeLibrary
// (natively dlopen, dlsym, HalvikOnLoad and dlclose), timed together, with the host library
// already in the process as the host service has it. What HalvikOnLoad hands over is freed as
// the host frees it, with the clock stopped.
//
// Usage: autologon_load_bench warm FIRST-ROUND ROUNDS LOADS PLUGIN EMPTY
//          ROUNDS rounds of LOADS loads of each binary in turn, in one process, numbered from
//          FIRST-ROUND so that several processes of one run can append to one file
//        autologon_load_bench first ROUND LABEL PATH
//          one load, the first of the process
// Prints "load-before NAMES" (which of the host's libraries were in the process before the first
// load), "load-check LABEL NAME REGISTRATIONS" for each binary's first load, then
// "load MODE ROUND LABEL NANOSECONDS" for every load.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvik/control.h"
#include "halvik/plugin.h"

namespace {

struct Binary {
   std::string label;
   std::string path;
#ifdef _WIN32
   std::wstring widePath;
#endif
   bool checked = false;
};

#ifdef _WIN32
const char *const kHostLibraries[] = {"halvik.dll", "libglib-2.0-0.dll", "msvcrt.dll", "advapi32.dll"};

bool Present(const char *name) {
   return GetModuleHandleA(name) != nullptr;
}

int64_t Now() {
   LARGE_INTEGER counter;
   QueryPerformanceCounter(&counter);
   return counter.QuadPart;
}

double Nanoseconds(int64_t ticks) {
   static const double perTick = [] {
      LARGE_INTEGER frequency;
      QueryPerformanceFrequency(&frequency);
      return 1e9 / static_cast<double>(frequency.QuadPart);
   }();
   return static_cast<double>(ticks) * perTick;
}
#else
const char *const kHostLibraries[] = {"libhalvik.so", "libglib-2.0.so.0", "libadvapi32.so"};

bool Present(const char *name) {
   void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
   if (handle != nullptr) {
      dlclose(handle);
   }
   return handle != nullptr;
}

int64_t Now() {
   timespec now = {};
   clock_gettime(CLOCK_MONOTONIC, &now);
   return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double Nanoseconds(int64_t ticks) {
   return static_cast<double>(ticks);
}

HalvikOnLoadFn AsEntry(void *address) {
   HalvikOnLoadFn entry = nullptr;
   static_assert(sizeof(entry) == sizeof(address), "function and data pointers have one size");
   std::memcpy(&entry, &address, sizeof(entry));
   return entry;
}
#endif

void FreeRegistrations(GArray *registrations) {
   if (registrations == nullptr) {
      return;
   }
   for (guint i = 0; i < registrations->len; ++i) {
      g_array_free(g_array_index(registrations, RegistrationEntry, i).entries, TRUE);
   }
   g_array_free(registrations, TRUE);
}

// One timed load; false, with the reason on standard error, when any step fails.
bool LoadOnce(Binary &binary, double &nanoseconds) {
   const int64_t start = Now();
#ifdef _WIN32
   HMODULE module = LoadLibraryW(binary.widePath.c_str());
   if (module == nullptr) {
      std::fprintf(stderr, "cannot load %s: error %lu\n", binary.path.c_str(), GetLastError());
      return false;
   }
   auto entry = reinterpret_cast<HalvikOnLoadFn>(
       reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
#else
   void *module = dlopen(binary.path.c_str(), RTLD_NOW | RTLD_LOCAL);
   if (module == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", binary.path.c_str(), dlerror());
      return false;
   }
   HalvikOnLoadFn entry = AsEntry(dlsym(module, "HalvikOnLoad"));
#endif
   PluginDescriptor *descriptor = entry != nullptr ? entry(nullptr) : nullptr;
   const int64_t loaded = Now();
   if (descriptor == nullptr) {
      std::fprintf(stderr, "%s: %s\n", binary.path.c_str(),
                   entry == nullptr ? "no HalvikOnLoad export" : "HalvikOnLoad returned null");
      return false;
   }
   if (!binary.checked) {
      std::printf("load-check %s %s %u\n", binary.label.c_str(),
                  descriptor->pluginName != nullptr ? descriptor->pluginName : "(none)",
                  descriptor->registrations != nullptr ? descriptor->registrations->len : 0U);
      binary.checked = true;
   }
   FreeRegistrations(descriptor->registrations);
   HostLog_Clear();
   HostFault_Reset();
   const int64_t unloading = Now();
#ifdef _WIN32
   FreeLibrary(module);
#else
   dlclose(module);
#endif
   const int64_t stop = Now();
   nanoseconds = Nanoseconds((loaded - start) + (stop - unloading));
   return true;
}

Binary MakeBinary(const char *label, const char *path) {
   Binary binary;
   binary.label = label;
   binary.path = path;
#ifdef _WIN32
   const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
   std::vector<wchar_t> wide(length > 0 ? static_cast<size_t>(length) : 1U, L'\0');
   MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
   binary.widePath = wide.data();
#endif
   return binary;
}

void PrintBefore() {
   std::string names;
   for (const char *name : kHostLibraries) {
      if (Present(name)) {
         names += names.empty() ? name : std::string(",") + name;
      }
   }
   std::printf("load-before %s\n", names.empty() ? "none" : names.c_str());
}

unsigned Count(const char *text) {
   return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

int Usage(const char *program) {
   std::fprintf(stderr,
                "usage: %s warm FIRST-ROUND ROUNDS LOADS PLUGIN EMPTY\n"
                "       %s first ROUND LABEL PATH\n",
                program, program);
   return 2;
}

} // namespace

int main(int argc, char **argv) {
   const std::string mode = argc > 1 ? argv[1] : "";
   if (mode == "first" && argc == 5) {
      Binary binary = MakeBinary(argv[3], argv[4]);
      PrintBefore();
      double nanoseconds = 0;
      if (!LoadOnce(binary, nanoseconds)) {
         return 1;
      }
      std::printf("load first %u %s %.0f\n", Count(argv[2]), binary.label.c_str(), nanoseconds);
      return 0;
   }
   if (mode != "warm" || argc != 7) {
      return Usage(argv[0]);
   }
   const unsigned firstRound = Count(argv[2]);
   const unsigned rounds = Count(argv[3]);
   const unsigned loads = Count(argv[4]);
   Binary binaries[] = {MakeBinary("plugin", argv[5]), MakeBinary("empty", argv[6])};
   PrintBefore();
   std::vector<double> figures(2 * static_cast<size_t>(loads));
   for (unsigned round = 0; round < rounds; ++round) {
      // Printed after the round, so that writing the figures is never timed between loads.
      for (unsigned i = 0; i < loads; ++i) {
         // Each binary goes first every other time: neither always follows the other's unload.
         for (unsigned turn = 0; turn < 2; ++turn) {
            const unsigned which = (i + turn) % 2;
            if (!LoadOnce(binaries[which], figures[2 * i + which])) {
               return 1;
            }
         }
      }
      for (unsigned i = 0; i < loads; ++i) {
         for (unsigned which = 0; which < 2; ++which) {
            std::printf("load warm %u %s %.0f\n", firstRound + round, binaries[which].label.c_str(),
                        figures[2 * i + which]);
         }
      }
   }
   return std::fflush(stdout) == 0 ? 0 : 1;
}
