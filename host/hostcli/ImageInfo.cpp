// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "ImageInfo.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "standin/utf.h"

namespace hostcli {

namespace {

std::string Narrow(const wchar_t *text, size_t units) {
   std::string narrow;
   standin::AppendUtf8(narrow, text, units);
   return narrow;
}

std::string Lower(std::string text) {
   for (char &c : text) {
      // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
      // be, hence the step through unsigned char.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   }
   return text;
}

// Adds the RVA to the image's base. This holds for an image the loader has mapped, where sections
// lie at their RVAs, not for the raw bytes of a file. The RVA must lie inside the image.
template <typename Record>
const Record *At(const void *module, DWORD rva) {
   return reinterpret_cast<const Record *>(static_cast<const BYTE *>(module) + rva);
}

} // namespace

std::vector<VersionField> ReadVersionResource(const void *module) {
   wchar_t path[MAX_PATH];
   DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void *>(module)), path, MAX_PATH);
   // 0 means failure, and a result equal to the buffer size means the path was cut off, so neither
   // leaves a usable path.
   if (length == 0 || length == MAX_PATH) {
      return {};
   }
   DWORD ignored = 0;
   DWORD size = GetFileVersionInfoSizeW(path, &ignored);
   if (size == 0) {
      return {};
   }
   // VerQueryValueW returns pointers into this block, so it has to outlive translation and value.
   // The fields hold copies.
   std::vector<BYTE> block(size);
   if (!GetFileVersionInfoW(path, 0, size, block.data())) {
      return {};
   }
   // The first translation names the string table to read.
   struct Translation {
      // The order follows the resource's own layout, language first, and the key below prints them
      // in that order.
      WORD language;
      WORD codePage;
   } *translation = nullptr;
   UINT translationBytes = 0;
   if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                       &translationBytes) ||
       translationBytes < sizeof(Translation)) {
      return {};
   }
   std::vector<VersionField> fields;
   for (const wchar_t *name : {L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                               L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
      wchar_t key[96];
      // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\FileVersion". The
      // longest key, for OriginalFilename, has 16 + 8 + 1 + 16 = 41 units, well within 96.
      _snwprintf(key, sizeof(key) / sizeof(key[0]), L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                 translation->codePage, name);
      wchar_t *value = nullptr;
      UINT units = 0;
      // Starts with an empty value, so a name the resource lacks still gets its row and the result
      // has all the names in order.
      VersionField field{Narrow(name, wcslen(name)), std::string()};
      if (VerQueryValueW(block.data(), key, reinterpret_cast<void **>(&value), &units) && units > 0) {
         // The count includes the terminating NUL.
         field.value = Narrow(value, wcsnlen(value, units));
      }
      fields.push_back(field);
   }
   return fields;
}

SymbolKeys ReadSymbolKeys(const void *module) {
   const auto *dos = At<IMAGE_DOS_HEADER>(module, 0);
   const auto *nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
   char text[80];
   SymbolKeys keys;
   // The stamp is padded to eight upper-case digits, the size is lower case without padding:
   // 0x5F3A and 0x1A000 give "00005F3A1a000".
   std::snprintf(text, sizeof(text), "%08X%x", static_cast<unsigned>(nt->FileHeader.TimeDateStamp),
                 static_cast<unsigned>(nt->OptionalHeader.SizeOfImage));
   keys.imageKey = text;
   const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
   const auto *entries = At<IMAGE_DEBUG_DIRECTORY>(module, directory.VirtualAddress);
   // Without a debug directory the RVA is 0 and entries points at the image's own header, so the
   // address is tested before any entry is read.
   for (DWORD i = 0; directory.VirtualAddress != 0 && i < directory.Size / sizeof(*entries); ++i) {
      // An "RSDS" record: the signature, the GUID, the age, then the PDB's name.
      struct CodeView {
         DWORD signature;
         GUID guid;
         DWORD age;
         char pdbName[1];
      };
      // An AddressOfRawData of 0 marks data that is not mapped into memory, which no RVA can
      // reach.
      if (entries[i].Type != IMAGE_DEBUG_TYPE_CODEVIEW || entries[i].AddressOfRawData == 0) {
         continue;
      }
      const auto *record = At<CodeView>(module, entries[i].AddressOfRawData);
      if (record->signature != 0x53445352) {
         continue;
      }
      const GUID &g = record->guid;
      // The GUID as 32 upper-case digits without dashes, then the age in lower-case hex without
      // padding. At most 40 characters, so text has room.
      std::snprintf(text, sizeof(text), "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X%lx", g.Data1, g.Data2,
                    g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                    g.Data4[6], g.Data4[7], record->age);
      keys.pdbName = record->pdbName;
      keys.pdbKey = text;
      // The first matching record wins; the name and the key both come from it.
      break;
   }
   return keys;
}

std::string ImportingDll(const void *module, const char *function) {
   const auto *dos = At<IMAGE_DOS_HEADER>(module, 0);
   const auto *nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
   const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
   if (directory.VirtualAddress == 0) {
      return std::string();
   }
   // The descriptor table has no count: an entry whose Name is 0 ends it.
   for (const auto *entry = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); entry->Name != 0;
        ++entry) {
      // The loader overwrites FirstThunk's table with function addresses, while
      // OriginalFirstThunk's keeps the names. The former serves only when the image has no
      // separate name table.
      DWORD names = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
      for (const auto *thunk = At<IMAGE_THUNK_DATA>(module, names); thunk->u1.AddressOfData != 0; ++thunk) {
         // An import by ordinal carries a number here, not the RVA of a name, so following it
         // would read a wrong address.
         if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
            continue;
         }
         const auto *byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(thunk->u1.AddressOfData));
         if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0) {
            return Lower(At<char>(module, entry->Name));
         }
      }
   }
   return std::string();
}

std::string RunTimeOf(const std::string &dll) {
   if (dll == "msvcrt.dll") {
      return "msvcrt";
   }
   // rfind from position 0 matches only at the start, so "api-ms-win-crt-heap-l1-1-0.dll" gives
   // "ucrt". The comparisons are case-sensitive and rely on the lower case that ImportingDll
   // returns.
   if (dll == "ucrtbase.dll" || dll.rfind("api-ms-win-crt-", 0) == 0) {
      return "ucrt";
   }
   return dll;
}

} // namespace hostcli
