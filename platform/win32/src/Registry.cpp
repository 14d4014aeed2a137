// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Registry.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "FoldName.h"
#include "KeyPath.h"
#include "RegFile.h"
#include "standin/utf.h"

namespace win32 {

namespace {

// The one root, and the name paths may give it instead.
constexpr char16_t kRootName[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kRootAbbreviation[] = u"HKLM";

// Spacing between handle values. Starting from 0x10000, two opens give 0x10000 and 0x10004.
constexpr uintptr_t kHandleStep = 4;

// Only the argument is folded, so the two constants have to be spelled in folded form already.
bool IsRoot(const std::u16string &name) {
   std::u16string folded = FoldName(name);
   return folded == kRootName || folded == kRootAbbreviation;
}

// The result holds at least the root, exactly as the caller spelled it. Find and Create rely on
// that and start walking at index 1. The direct-access methods call this before taking lock_, so a
// bad path throws with nothing changed.
std::vector<std::u16string> ParsePath(const std::string &path) {
   std::u16string units;
   std::vector<std::u16string> parts;
   if (!standin::Utf8ToUtf16(path, &units) || !SplitKeyPath(units, &parts) || parts.empty() ||
       !IsRoot(parts[0])) {
      throw std::invalid_argument("not a UTF-8 path below HKEY_LOCAL_MACHINE: \"" + path + "\"");
   }
   return parts;
}

std::u16string NameFromUtf8(const std::string &name) {
   std::u16string units;
   if (!standin::Utf8ToUtf16(name, &units)) {
      throw std::invalid_argument("value name is not valid UTF-8");
   }
   return units;
}

// Null and empty text come out the same: a null value name means the default value, and a null
// subkey means the key itself.
std::u16string FromWide(LPCWSTR text) {
   return text != nullptr ? std::u16string(text) : std::u16string();
}

// Integer form of the handle for journal entries.
uint64_t HandleValue(HKEY key) {
   return reinterpret_cast<uintptr_t>(key);
}

std::string Describe(uint32_t type, size_t size) {
   return "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
}

} // namespace

// Reset builds the root here as well. Until it has run, root_.key is null, and Find, Create and
// Save would dereference it.
Registry::Registry(CallJournal &journal) : journal_(journal) {
   Reset();
}

// Swaps in a new tree and empties the handle table. nextHandle_ is left alone, so a handle from
// before the reset fails to resolve instead of reaching a key opened later.
void Registry::Reset() {
   standin::Hold hold(lock_);
   auto root = std::make_shared<Key>();
   root->name = kRootName;
   // The predefined root is granted full access because nobody opens it with a mask; the access
   // tests in the value calls then pass for it.
   root_ = OpenKey{std::move(root), standin::Utf16ToUtf8(kRootName), KEY_ALL_ACCESS};
   handles_.clear();
}

// The root lives outside handles_, so it is matched first. The pointer returned refers to root_ or
// to a table entry; use it only while lock_ is held, since closing the key or a reset invalidates
// it.
const Registry::OpenKey *Registry::Resolve(HKEY key) const {
   if (key == HKEY_LOCAL_MACHINE) {
      return &root_;
   }
   auto found = handles_.find(reinterpret_cast<uintptr_t>(key));
   return found != handles_.end() ? &found->second : nullptr;
}

// Takes lock_ itself, so call it without the lock. The call bodies, in contrast, use Resolve with
// no hold of their own and depend on JournaledCall having the lock. An unknown handle is still
// recorded, just without a path.
void Registry::Begin(JournalEntry &entry, HKEY key, LPCWSTR valueName) const {
   entry.handle = HandleValue(key);
   entry.name = standin::Utf16ToUtf8(FromWide(valueName));
   standin::Hold hold(lock_);
   if (const OpenKey *open = Resolve(key)) {
      entry.path = open->path;
   }
}

LONG Registry::OpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept {
   return JournaledCall(
       journal_, lock_, "RegOpenKeyExW", LONG{ERROR_NOT_ENOUGH_MEMORY},
       [&](JournalEntry &entry) {
          // Cleared before anything else, so a failed open leaves null. The last lambda depends on
          // this too: a non-null result there means Open stored a handle, not that the caller's
          // variable held an old one.
          if (result != nullptr) {
             *result = nullptr;
          }
          entry.access = desired;
          const std::u16string sub = FromWide(subKey);
          standin::Hold hold(lock_);
          if (const OpenKey *parent = Resolve(key)) {
             // Provisional path in the caller's spelling, which a failed open keeps. On success
             // Open replaces it with the stored spelling, such as "Software" for a requested
             // "software".
             entry.path = parent->path + (sub.empty() ? "" : "\\" + standin::Utf16ToUtf8(sub));
          }
       },
       [&](JournalEntry &entry) { return Open(key, FromWide(subKey), options, desired, result, entry); },
       [&](JournalEntry &entry) noexcept {
          // Takes back a handle that Open had already registered, so the table keeps no entry the
          // caller can't close.
          if (result != nullptr && *result != nullptr) {
             standin::Hold hold(lock_);
             handles_.erase(reinterpret_cast<uintptr_t>(*result));
             *result = nullptr;
          }
          entry.handle = 0;
       });
}

// Tests run in a fixed order that decides which error wins: parameters, handle, path syntax, then
// existence. The desired mask is recorded as granted without further checks, and later calls test
// against it.
LONG Registry::Open(HKEY key, const std::u16string &subKey, DWORD options, REGSAM desired, PHKEY result,
                    JournalEntry &entry) {
   std::vector<std::u16string> parts;
   if (result == nullptr || options != 0) {
      return ERROR_INVALID_PARAMETER;
   }
   const OpenKey *parent = Resolve(key);
   if (parent == nullptr) {
      return ERROR_INVALID_HANDLE;
   }
   if (!SplitKeyPath(subKey, &parts)) {
      return ERROR_BAD_PATHNAME;
   }
   // Copies of the parent's key and path, because the walk below advances both. With no parts to
   // walk, the result is a second handle to the same key.
   std::shared_ptr<Key> node = parent->key;
   std::string path = parent->path;
   for (const std::u16string &part : parts) {
      auto child = node->children.find(FoldName(part));
      if (child == node->children.end()) {
         return ERROR_FILE_NOT_FOUND;
      }
      node = child->second;
      path += "\\" + standin::Utf16ToUtf8(node->name);
   }
   uintptr_t value = nextHandle_;
   // Register first, then advance the counter and publish the handle. If the insertion throws, the
   // result is still null and there is nothing to take back.
   handles_.emplace(value, OpenKey{std::move(node), path, desired});
   nextHandle_ += kHandleStep;
   *result = reinterpret_cast<HKEY>(value);
   entry.handle = value;
   entry.path = std::move(path);
   return ERROR_SUCCESS;
}

// Null data makes this a size query. With a buffer, size is the capacity on entry and the value's
// length on return, even when the buffer is too small.
LONG Registry::QueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD size) noexcept {
   return JournaledCall(
       journal_, lock_, "RegQueryValueExW", LONG{ERROR_NOT_ENOUGH_MEMORY},
       [&](JournalEntry &entry) { Begin(entry, key, valueName); },
       [&](JournalEntry &entry) -> LONG {
          const OpenKey *open = Resolve(key);
          if (reserved != nullptr || (data != nullptr && size == nullptr)) {
             return ERROR_INVALID_PARAMETER;
          }
          if (open == nullptr) {
             return ERROR_INVALID_HANDLE;
          }
          // Tests the mask the handle was opened with, so two handles to one key can get different
          // answers.
          if ((open->granted & KEY_QUERY_VALUE) == 0) {
             return ERROR_ACCESS_DENIED;
          }
          auto found = open->key->values.find(FoldName(FromWide(valueName)));
          if (found == open->key->values.end()) {
             return ERROR_FILE_NOT_FOUND;
          }
          const Value &value = found->second;
          auto needed = static_cast<DWORD>(value.bytes.size());
          entry.detail = Describe(value.type, value.bytes.size());
          if (type != nullptr) {
             *type = value.type;
          }
          LONG status = ERROR_SUCCESS;
          if (data != nullptr) {
             // A 10-byte value and a 4-byte buffer give ERROR_MORE_DATA with size set to 10. The
             // buffer is left untouched, though the type has already been written.
             if (*size < needed) {
                entry.detail += ", buffer " + std::to_string(*size);
                status = ERROR_MORE_DATA;
             } else if (needed != 0) {
                std::memcpy(data, value.bytes.data(), needed);
             }
             *size = needed;
          } else if (size != nullptr) {
             entry.detail += ", size query";
             *size = needed;
          }
          return status;
       });
}

LONG Registry::SetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                          DWORD size) noexcept {
   return JournaledCall(
       journal_, lock_, "RegSetValueExW", LONG{ERROR_NOT_ENOUGH_MEMORY},
       [&](JournalEntry &entry) { Begin(entry, key, valueName); },
       [&](JournalEntry &entry) -> LONG {
          const OpenKey *open = Resolve(key);
          // Filled in before the checks, so a refused call also records what it tried to store.
          entry.detail = Describe(type, size);
          if (reserved != 0 || (data == nullptr && size != 0)) {
             return ERROR_INVALID_PARAMETER;
          }
          if (open == nullptr) {
             return ERROR_INVALID_HANDLE;
          }
          if ((open->granted & KEY_SET_VALUE) == 0) {
             return ERROR_ACCESS_DENIED;
          }
          // Null data gets this far only with size 0 and yields an empty value. The bytes are
          // copied, so the caller's buffer may be reused afterwards.
          SetIn(*open->key, FromWide(valueName), type, std::vector<uint8_t>(data, data + size));
          return ERROR_SUCCESS;
       });
}

LONG Registry::DeleteValue(HKEY key, LPCWSTR valueName) noexcept {
   return JournaledCall(
       journal_, lock_, "RegDeleteValueW", LONG{ERROR_NOT_ENOUGH_MEMORY},
       [&](JournalEntry &entry) { Begin(entry, key, valueName); },
       [&](JournalEntry &) -> LONG {
          const OpenKey *open = Resolve(key);
          if (open == nullptr) {
             return ERROR_INVALID_HANDLE;
          }
          // Deleting needs the same right as setting.
          if ((open->granted & KEY_SET_VALUE) == 0) {
             return ERROR_ACCESS_DENIED;
          }
          return open->key->values.erase(FoldName(FromWide(valueName))) != 0 ? ERROR_SUCCESS
                                                                             : ERROR_FILE_NOT_FOUND;
       });
}

LONG Registry::CloseKey(HKEY key) noexcept {
   return JournaledCall(
       journal_, lock_, "RegCloseKey", LONG{ERROR_NOT_ENOUGH_MEMORY},
       [&](JournalEntry &entry) { Begin(entry, key, nullptr); },
       [&](JournalEntry &) -> LONG {
          if (Resolve(key) == nullptr) {
             return ERROR_INVALID_HANDLE;
          }
          // The predefined root has no table entry, so closing it succeeds and changes nothing.
          // Closing another handle twice gives ERROR_INVALID_HANDLE the second time.
          handles_.erase(reinterpret_cast<uintptr_t>(key));
          return ERROR_SUCCESS;
       });
}

// Element 0 is skipped as the root, whichever of its names was used. A missing component ends the
// walk with null; a path of the root alone returns the root.
std::shared_ptr<Registry::Key> Registry::Find(const std::vector<std::u16string> &path) const {
   std::shared_ptr<Key> node = root_.key;
   for (size_t i = 1; i < path.size() && node != nullptr; ++i) {
      auto child = node->children.find(FoldName(path[i]));
      node = child != node->children.end() ? child->second : nullptr;
   }
   return node;
}

std::shared_ptr<Registry::Key> Registry::Create(const std::vector<std::u16string> &path) {
   std::shared_ptr<Key> node = root_.key;
   for (size_t i = 1; i < path.size(); ++i) {
      // The lookup inserts a null pointer for a missing child, which the test below fills. An
      // existing key keeps its stored spelling: creating "software" beside "Software" reuses the
      // latter.
      std::shared_ptr<Key> &child = node->children[FoldName(path[i])];
      if (child == nullptr) {
         child = std::make_shared<Key>();
         child->name = path[i];
      }
      node = child;
   }
   return node;
}

// Needs at least two components, which Load ensures by refusing to delete a root. The subtree goes
// with the key, but an open handle shares ownership, so its key lives on detached from the tree. A
// missing key is no error.
void Registry::Remove(const std::vector<std::u16string> &path) {
   if (std::shared_ptr<Key> parent = Find(std::vector<std::u16string>(path.begin(), path.end() - 1))) {
      parent->children.erase(FoldName(path.back()));
   }
}

void Registry::SetIn(Key &key, const std::u16string &name, uint32_t type, std::vector<uint8_t> bytes) {
   Value &value = key.values[FoldName(name)];
   if (value.name.empty()) {
      value.name = name; // a replaced value keeps the case it was created with
   }
   value.type = type;
   value.bytes = std::move(bytes);
}

void Registry::CreateKey(const std::string &path) {
   std::vector<std::u16string> parts = ParsePath(path);
   standin::Hold hold(lock_);
   Create(parts);
}

// Missing keys along the path are created. Both names are converted first, so an invalid value
// name throws before any key is made.
void Registry::PutValue(const std::string &path, const std::string &name, uint32_t type,
                        std::vector<uint8_t> bytes) {
   std::vector<std::u16string> parts = ParsePath(path);
   std::u16string units = NameFromUtf8(name);
   standin::Hold hold(lock_);
   SetIn(*Create(parts), units, type, std::move(bytes));
}

// A missing key and a missing value both give nullopt.
std::optional<RegValue> Registry::GetValue(const std::string &path, const std::string &name) const {
   std::vector<std::u16string> parts = ParsePath(path);
   std::u16string folded = FoldName(NameFromUtf8(name));
   standin::Hold hold(lock_);
   std::shared_ptr<Key> key = Find(parts);
   if (key == nullptr) {
      return std::nullopt;
   }
   auto found = key->values.find(folded);
   if (found == key->values.end()) {
      return std::nullopt;
   }
   return RegValue{found->second.type, found->second.bytes};
}

// Copies the tree into sections under the lock, then formats the text after releasing it.
std::string Registry::Save() const {
   std::vector<RegFileSection> sections;
   {
      standin::Hold hold(lock_);
      // Parents before children; the maps keep siblings and values in folded order.
      std::function<void(const Key &, const std::u16string &, bool)> visit =
          [&](const Key &key, const std::u16string &path, bool isRoot) {
             // The root gets a section only if it has values. Other keys get one even when empty,
             // or they would be lost on the next load.
             if (!isRoot || !key.values.empty()) {
                RegFileSection section;
                section.path = path;
                for (const auto &entry : key.values) {
                   section.values.push_back(
                       RegFileValue{entry.second.name, entry.second.type, entry.second.bytes});
                }
                sections.push_back(std::move(section));
             }
             for (const auto &entry : key.children) {
                visit(*entry.second, path + u"\\" + entry.second->name, false);
             }
          };
      visit(*root_.key, root_.key->name, true);
   }
   return FormatRegFile(sections);
}

// Merges into the existing tree: keys and values the text doesn't mention stay. Every operation's
// root is checked before the first one is applied, so a false return leaves the registry
// unchanged.
bool Registry::Load(const std::string &text, std::string *error) {
   std::vector<RegFileOp> ops;
   if (!ParseRegFile(text, &ops, error)) {
      return false;
   }
   for (const RegFileOp &op : ops) {
      std::string what;
      if (!IsRoot(op.path[0])) {
         what = "unknown root key \"" + standin::Utf16ToUtf8(op.path[0]) + "\"";
      } else if (op.kind == RegFileOp::Kind::kDeleteKey && op.path.size() == 1) {
         what = "a root key cannot be deleted";
      }
      if (!what.empty()) {
         if (error != nullptr) {
            *error = "line " + std::to_string(op.line) + ": " + what;
         }
         return false;
      }
   }
   // Held across the whole batch, so other threads don't see a half-applied load.
   standin::Hold hold(lock_);
   // File order matters: deleting a key and then creating it leaves it empty, while the reverse
   // leaves it gone.
   for (RegFileOp &op : ops) {
      switch (op.kind) {
      case RegFileOp::Kind::kCreateKey:
         Create(op.path);
         break;
      case RegFileOp::Kind::kDeleteKey:
         Remove(op.path);
         break;
      case RegFileOp::Kind::kSetValue:
         SetIn(*Create(op.path), op.name, op.type, std::move(op.bytes));
         break;
      case RegFileOp::Kind::kDeleteValue:
         // Uses Find rather than Create, so deleting a value doesn't bring its key into being.
         // Unlike in DeleteValue, a missing value passes silently.
         if (std::shared_ptr<Key> key = Find(op.path)) {
            key->values.erase(FoldName(op.name));
         }
         break;
      }
   }
   return true;
}

// Counts handles from successful opens that are not yet closed; the predefined root is not among
// them.
size_t Registry::OpenHandles() const {
   standin::Hold hold(lock_);
   return handles_.size();
}

} // namespace win32
