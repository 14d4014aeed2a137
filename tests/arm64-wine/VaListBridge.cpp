// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Debian's arm64 Wine 8 is built by gcc, which knows no Windows va_list: its ucrtbase takes the
// va_list of AAPCS64, a struct passed by reference, where Windows code passes a pointer to the
// arguments' 8-byte slots, so the first printf of any ARM64 program faults. Linked into every
// ARM64 program of the build (never into a DLL), this routes each loaded module's imports of
// ucrtbase's functions that take a va_list, at start and at every later load, to a bridge that
// hands ucrtbase a struct whose stack area is those slots: what the callee then reads is what
// Windows' ucrtbase would. On Windows the bridge does nothing, as no module is found to need it.
#include <windows.h>

#include <psapi.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// AAPCS64's va_list. Offsets of 0 send every argument, floating point included, to the stack
// area; a Windows variadic call puts each in an 8-byte slot there, doubles as their bits.
struct AapcsVaList {
   void *stack;
   void *generalTop;
   void *vectorTop;
   int generalOffset;
   int vectorOffset;
};

AapcsVaList Bridge(va_list arguments) {
   return {arguments, nullptr, nullptr, 0, 0};
}

// The va_list functions that the build's modules import, with their parameters before it.
using VfprintfFn = int (*)(uint64_t, FILE *, const char *, _locale_t, AapcsVaList *);
using VfwprintfFn = int (*)(uint64_t, FILE *, const wchar_t *, _locale_t, AapcsVaList *);
using VsprintfFn = int (*)(uint64_t, char *, size_t, const char *, _locale_t, AapcsVaList *);
using VswprintfFn = int (*)(uint64_t, wchar_t *, size_t, const wchar_t *, _locale_t, AapcsVaList *);
using VsnwprintfSFn = int (*)(uint64_t, wchar_t *, size_t, size_t, const wchar_t *, _locale_t, AapcsVaList *);
using VsscanfFn = int (*)(uint64_t, const char *, size_t, const char *, _locale_t, AapcsVaList *);

VfprintfFn realVfprintf;
VfwprintfFn realVfwprintf;
VsprintfFn realVsprintf;
VswprintfFn realVswprintf;
VswprintfFn realVswprintfS;
VsnwprintfSFn realVsnwprintfS;
VsscanfFn realVsscanf;

int BridgeVfprintf(uint64_t options, FILE *file, const char *format, _locale_t locale, va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVfprintf(options, file, format, locale, &list);
}

int BridgeVfwprintf(uint64_t options, FILE *file, const wchar_t *format, _locale_t locale,
                    va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVfwprintf(options, file, format, locale, &list);
}

int BridgeVsprintf(uint64_t options, char *buffer, size_t count, const char *format, _locale_t locale,
                   va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVsprintf(options, buffer, count, format, locale, &list);
}

int BridgeVswprintf(uint64_t options, wchar_t *buffer, size_t count, const wchar_t *format, _locale_t locale,
                    va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVswprintf(options, buffer, count, format, locale, &list);
}

int BridgeVswprintfS(uint64_t options, wchar_t *buffer, size_t count, const wchar_t *format, _locale_t locale,
                     va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVswprintfS(options, buffer, count, format, locale, &list);
}

int BridgeVsnwprintfS(uint64_t options, wchar_t *buffer, size_t size, size_t count, const wchar_t *format,
                      _locale_t locale, va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVsnwprintfS(options, buffer, size, count, format, locale, &list);
}

int BridgeVsscanf(uint64_t options, const char *buffer, size_t count, const char *format, _locale_t locale,
                  va_list arguments) {
   AapcsVaList list = Bridge(arguments);
   return realVsscanf(options, buffer, count, format, locale, &list);
}

struct Route {
   const char *name;
   void **real;
   void *bridge;
};

// Function pointers and data pointers share a size on Windows, so the tables hold both as void *.
template <typename Function>
void *Untyped(Function function) {
   return reinterpret_cast<void *>(function);
}

Route routes[] = {
    {"__stdio_common_vfprintf", reinterpret_cast<void **>(&realVfprintf), Untyped(BridgeVfprintf)},
    {"__stdio_common_vfwprintf", reinterpret_cast<void **>(&realVfwprintf), Untyped(BridgeVfwprintf)},
    {"__stdio_common_vsprintf", reinterpret_cast<void **>(&realVsprintf), Untyped(BridgeVsprintf)},
    {"__stdio_common_vswprintf", reinterpret_cast<void **>(&realVswprintf), Untyped(BridgeVswprintf)},
    {"__stdio_common_vswprintf_s", reinterpret_cast<void **>(&realVswprintfS), Untyped(BridgeVswprintfS)},
    {"__stdio_common_vsnwprintf_s", reinterpret_cast<void **>(&realVsnwprintfS), Untyped(BridgeVsnwprintfS)},
    {"__stdio_common_vsscanf", reinterpret_cast<void **>(&realVsscanf), Untyped(BridgeVsscanf)},
};

// Every import slot of the module that holds one of ucrtbase's functions now holds its bridge.
void RouteModule(const void *module) {
   const auto *base = static_cast<const BYTE *>(module);
   const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
   const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
   const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
   if (imports.VirtualAddress == 0) {
      return;
   }
   for (const auto *entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
        entry->Name != 0; ++entry) {
      auto **slots = reinterpret_cast<void **>(const_cast<BYTE *>(base) + entry->FirstThunk);
      for (size_t i = 0; slots[i] != nullptr; ++i) {
         for (const Route &route : routes) {
            if (slots[i] != *route.real) {
               continue;
            }
            DWORD protection = 0;
            VirtualProtect(&slots[i], sizeof(void *), PAGE_READWRITE, &protection);
            slots[i] = route.bridge;
            VirtualProtect(&slots[i], sizeof(void *), protection, &protection);
         }
      }
   }
}

// LdrRegisterDllNotification's, as ntdll declares them.
constexpr ULONG kDllLoaded = 1;
struct DllLoaded {
   ULONG flags;
   const void *fullName;
   const void *baseName;
   void *base;
   ULONG size;
};
using DllNotification = VOID(CALLBACK *)(ULONG, const DllLoaded *, PVOID);
using RegisterDllNotification = LONG(NTAPI *)(ULONG, DllNotification, PVOID, PVOID *);

VOID CALLBACK OnDllLoaded(ULONG reason, const DllLoaded *data, PVOID) {
   if (reason == kDllLoaded) {
      RouteModule(data->base);
   }
}

// Only a gcc-built ucrtbase needs the bridge: Wine's, whose builtin modules are Unix libraries.
bool UcrtbaseIsWines() {
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

__attribute__((constructor)) void RouteVaListImports() {
   const HMODULE ucrtbase = GetModuleHandleW(L"ucrtbase.dll");
   if (ucrtbase == nullptr || !UcrtbaseIsWines()) {
      return;
   }
   for (Route &route : routes) {
      *route.real = Untyped(GetProcAddress(ucrtbase, route.name));
   }
   HMODULE modules[256];
   DWORD bytes = 0;
   if (K32EnumProcessModules(GetCurrentProcess(), modules, sizeof(modules), &bytes)) {
      for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 256; ++i) {
         RouteModule(modules[i]);
      }
   }
   const auto registerNotification = reinterpret_cast<RegisterDllNotification>(
       Untyped(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
   PVOID cookie = nullptr;
   if (registerNotification != nullptr) {
      registerNotification(0, OnDllLoaded, nullptr, &cookie);
   }
}

} // namespace
