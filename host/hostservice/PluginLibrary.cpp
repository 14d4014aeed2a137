// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "PluginLibrary.h"

#include <cstdio>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include "standin/utf.h"
#else
#include <dlfcn.h>
#endif

namespace hostservice {

namespace {

#if defined(_WIN32)
// Builds the text for a Windows error code. The number is appended in every case, so a code the
// system has no text for still yields " (error N)".
std::string SystemMessage(DWORD code) {
   char *text = nullptr;
   // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
   // argument, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
   // arguments are supplied for them.
   DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
   std::string message = length != 0 ? std::string(text, length) : std::string();
   LocalFree(text);
   // System texts usually end in a line break, which would push the number onto a line of its own.
   while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
   }
   return message + " (error " + std::to_string(code) + ")";
}
#endif

#if !defined(_WIN32)
// Copies the bytes of a dlsym result into a function pointer, because ISO C++ does not guarantee a
// direct cast between the two kinds.
template <typename Function>
Function AsFunction(void *address) {
   Function function = nullptr;
   static_assert(sizeof(function) == sizeof(address), "function and data pointers have one size");
   std::memcpy(&function, &address, sizeof(function));
   return function;
}
#endif

} // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string &path, std::string &error) {
   // C stdio, not a file stream: with the Universal CRT the C++ run-time's file streams were
   // built for another mbstate_t than the headers give.
   std::FILE *file = std::fopen(path.c_str(), "rb");
   if (file == nullptr) {
      error = "cannot open plug-in '" + path + "': no such readable file";
      return nullptr;
   }
   std::fclose(file);
#if defined(_WIN32)
   std::wstring widePath;
   if (!standin::Utf8ToWide(path, &widePath)) {
      error = "cannot load plug-in '" + path + "': the path is not UTF-8";
      return nullptr;
   }
   HMODULE module = LoadLibraryW(widePath.c_str());
   if (module == nullptr) {
      error = "cannot load plug-in '" + path + "': " + SystemMessage(GetLastError());
      return nullptr;
   }
   // From here the object owns the module and closes it on every path. Plain new is needed because
   // make_unique cannot reach the private constructor.
   std::unique_ptr<PluginLibrary> library(new PluginLibrary(module, path));
   // An HMODULE is the address at which the module is mapped.
   library->base_ = module;
#else
   // A path without a slash would make dlopen search the library path instead of the file.
   std::string target = path.find('/') == std::string::npos ? "./" + path : path;
   // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
   // keeps the plug-in's symbols from resolving those of libraries loaded later.
   void *handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
   if (handle == nullptr) {
      const char *reason = dlerror();
      error = "cannot load plug-in '" + path + "': " + (reason != nullptr ? reason : "unknown reason");
      return nullptr;
   }
   std::unique_ptr<PluginLibrary> library(new PluginLibrary(handle, path));
   // The base comes from the entry point's address, so it stays null for a library without that
   // export, though Open still succeeds.
   if (void *entry = dlsym(handle, "HalvikOnLoad")) {
      Dl_info info = {};
      if (dladdr(entry, &info) != 0) {
         library->base_ = info.dli_fbase;
      }
   }
#endif
   return library;
}

PluginLibrary::PluginLibrary(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}

// Function pointers and descriptors obtained from the binary must not be used after this.
PluginLibrary::~PluginLibrary() {
#if defined(_WIN32)
   FreeLibrary(static_cast<HMODULE>(handle_));
#else
   dlclose(handle_);
#endif
}

HalvikOnLoadFn PluginLibrary::FindByName() const {
#if defined(_WIN32)
   return reinterpret_cast<HalvikOnLoadFn>(
       reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle_), "HalvikOnLoad")));
#else
   return AsFunction<HalvikOnLoadFn>(dlsym(handle_, "HalvikOnLoad"));
#endif
}

HalvikOnLoadFn PluginLibrary::FindByOrdinal(uint16_t ordinal) const {
#if defined(_WIN32)
   // MAKEINTRESOURCEA carries the ordinal in the name argument itself.
   return reinterpret_cast<HalvikOnLoadFn>(reinterpret_cast<void (*)()>(
       GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal))));
#else
   (void)ordinal;
   return nullptr;
#endif
}

} // namespace hostservice
