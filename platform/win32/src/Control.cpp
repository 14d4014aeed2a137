// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The control API over the process-wide state.
#include "win32/control.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "State.h"

namespace win32 {

// Forwards the control calls to the one process-wide State, whose journal, registry and LSA store
// do the work and keep the data. Direct reads and writes of values and secrets go straight to
// those stores. SaveRegistryFile and LoadRegistryFile add file access around the text forms, and
// report failure as false plus a message when `error` is not null.
void Reset() {
   State &state = TheState();
   state.journal.Reset();
   state.registry.Reset();
   state.lsa.Reset();
}

std::vector<JournalEntry> Journal() {
   return TheState().journal.Entries();
}

void ClearJournal() {
   TheState().journal.Clear();
}

size_t OpenHandles() {
   return TheState().registry.OpenHandles() + TheState().lsa.OpenHandles();
}

void FailCall(const std::string &function, uint32_t nth, int64_t code) {
   TheState().journal.FailCall(function, nth, code);
}

void BeforeCall(const std::string &function, uint32_t nth, std::function<void()> hook) {
   TheState().journal.BeforeCall(function, nth, std::move(hook));
}

// Armed in the LSA store, not in the journal: the open does its work first and then returns
// `status`. Throws std::invalid_argument for nth 0.
void AnswerOpenPolicy(uint32_t nth, int64_t status) {
   TheState().lsa.AnswerOpenPolicy(nth, status);
}

void CreateKey(const std::string &path) {
   TheState().registry.CreateKey(path);
}

void SetValue(const std::string &path, const std::string &name, uint32_t type,
              const std::vector<uint8_t> &bytes) {
   TheState().registry.PutValue(path, name, type, bytes);
}

std::optional<RegValue> GetValue(const std::string &path, const std::string &name) {
   return TheState().registry.GetValue(path, name);
}

// The store folds ASCII case, so "abc" and "ABC" are one secret; an empty or badly encoded name
// throws.
void SetSecret(const std::string &name, const std::vector<uint8_t> &bytes) {
   TheState().lsa.SetSecret(name, bytes);
}

std::optional<std::vector<uint8_t>> GetSecret(const std::string &name) {
   return TheState().lsa.GetSecret(name);
}

std::string SaveRegistry() {
   return TheState().registry.Save();
}

bool LoadRegistry(const std::string &text, std::string *error) {
   return TheState().registry.Load(text, error);
}

bool SaveRegistryFile(const std::string &file, std::string *error) {
   std::string text = SaveRegistry();
   // Binary mode keeps the bytes as they are; text mode on Windows would write each \n as \r\n.
   std::ofstream out(file, std::ios::binary | std::ios::trunc);
   out.write(text.data(), static_cast<std::streamsize>(text.size()));
   // Closing flushes the buffer, so a write that fails only then still shows in the test below.
   out.close();
   if (!out) {
      if (error != nullptr) {
         *error = "cannot write " + file + ": " + std::strerror(errno);
      }
      return false;
   }
   return true;
}

bool LoadRegistryFile(const std::string &file, std::string *error) {
   std::ifstream in(file, std::ios::binary);
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   // An unopened file also reads as empty text, so opening is checked apart from the content.
   if (!in.is_open() || in.bad()) {
      if (error != nullptr) {
         *error = "cannot read " + file + ": " + std::strerror(errno);
      }
      return false;
   }
   std::string message;
   if (!LoadRegistry(text, &message)) {
      if (error != nullptr) {
         *error = file + ": " + message;
      }
      return false;
   }
   return true;
}

} // namespace win32
