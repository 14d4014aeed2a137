// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* Controls of the Win32 subset for tests and tools: the call journal, fault injection and hooks,
 * handle accounting, direct (unjournaled) access to the registry and the LSA secrets, and .reg
 * text. Not part of what the product sees.
 *
 * Behaviour where Windows leaves a choice, as this subset emulates it:
 *  - RegOpenKeyExW and LsaOpenPolicy set the out handle to null on every failure (a non-null
 *    pointer); an injected failure does the same.
 *  - RegOpenKeyExW: a null or empty subkey makes a new handle to the same key. A leading,
 *    doubled or trailing backslash is ERROR_BAD_PATHNAME. ulOptions
 *    other than 0 is ERROR_INVALID_PARAMETER. A handle may do what its access names, with no
 *    generic rights mapped. Opening needs no access on the parent handle.
 *  - HKEY_LOCAL_MACHINE is the one root. It carries every access right, and closing it does
 *    nothing.
 *  - Parameter errors (87) are checked before the handle (6), then access (5), then existence
 *    (2). RegSetValueExW with a non-zero Reserved is 87. A key that LoadRegistry deletes stays
 *    reachable, apart from the tree, through the handles open on it.
 *  - LsaOpenPolicy: any non-empty SystemName is STATUS_INVALID_PARAMETER (no remote machines);
 *    the object attributes' contents are ignored. LsaStorePrivateData checks the handle, then
 *    access (POLICY_CREATE_SECRET itself), then the strings; an empty secret name is
 *    STATUS_INVALID_PARAMETER.
 *  - Registry handles and policy handles come from separate counters with disjoint values and are
 *    never reused, not even across Reset.
 *
 * Paths are UTF-8, "HKEY_LOCAL_MACHINE\SOFTWARE\..." or "HKLM\SOFTWARE\..."; names are UTF-8 and ""
 * is the default value. A path with another root, an empty component or invalid UTF-8 throws
 * std::invalid_argument. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32/journal.h"

namespace win32 {

struct RegValue {
   uint32_t type = 0;
   std::vector<uint8_t> bytes;

   bool operator==(const RegValue &other) const { return type == other.type && bytes == other.bytes; }
   bool operator!=(const RegValue &other) const { return !(*this == other); }
};

/* An empty HKEY_LOCAL_MACHINE, no secrets, no handles, no journal, no faults or hooks. */
WIN32_CONTROL_API void Reset();

WIN32_CONTROL_API std::vector<JournalEntry> Journal();
WIN32_CONTROL_API void ClearJournal();
/* Key and policy handles opened and not closed yet (HKEY_LOCAL_MACHINE itself is none). */
WIN32_CONTROL_API size_t OpenHandles();

/* The `nth` call from now (1: the next) of `function` returns `code` (a LONG or an NTSTATUS, only
 * its low 32 bits count) and does nothing else; it is journaled with detail "injected". Throws
 * std::invalid_argument for nth 0 or a name that is not one of the eight functions. Several may
 * be armed; when two fall on the same call the first armed wins and both are used up. */
WIN32_CONTROL_API void FailCall(const std::string &function, uint32_t nth, int64_t code);
/* Runs `hook` right before the `nth` call from now of `function` takes effect (its journal entry
 * has named the arguments and the key, its out handle is null), with no lock held: the hook may
 * use every function here. An exception from a hook fails that call with ERROR_NOT_ENOUGH_MEMORY
 * or STATUS_NO_MEMORY. */
WIN32_CONTROL_API void BeforeCall(const std::string &function, uint32_t nth, std::function<void()> hook);
/* The `nth` LsaOpenPolicy from now opens the policy and hands out its handle as usual, but
 * returns `status` (a status that is neither success nor an error, such as STATUS_PENDING,
 * with which Windows may hand out a handle); journaled with that status and detail "answered".
 * An open that fails on its own, or with an injected fault, keeps its own result. Throws
 * std::invalid_argument for nth 0. */
WIN32_CONTROL_API void AnswerOpenPolicy(uint32_t nth, int64_t status);

/* Creates the key and its missing parents. */
WIN32_CONTROL_API void CreateKey(const std::string &path);
/* Creates the key if needed; stores the bytes as they are. */
WIN32_CONTROL_API void SetValue(const std::string &path, const std::string &name, uint32_t type,
                                const std::vector<uint8_t> &bytes);
WIN32_CONTROL_API std::optional<RegValue> GetValue(const std::string &path, const std::string &name);

WIN32_CONTROL_API void SetSecret(const std::string &name, const std::vector<uint8_t> &bytes);
WIN32_CONTROL_API std::optional<std::vector<uint8_t>> GetSecret(const std::string &name);

/* The whole registry as a .reg file in the form regedit writes and reads: UTF-16LE after the
 * byte-order mark FF FE, CRLF line ends, "Windows Registry Editor Version 5.00". It holds every
 * key below HKEY_LOCAL_MACHINE, and the root when it holds values, parents first, siblings and values
 * sorted case-insensitively, keys and values named in the case they were created with. Every
 * value round-trips byte for byte; key and value names must be valid UTF-16 without CR or LF.
 * Secrets are never saved. */
WIN32_CONTROL_API std::string SaveRegistry();
/* Merges .reg text into the registry as an import does: sections create keys, "name"=- and
 * [-key] delete; a key that exists keeps its case. Accepts UTF-16LE with BOM and UTF-8 with or
 * without BOM, CRLF or LF, under "Windows Registry Editor Version 5.00" or the older "REGEDIT4",
 * whose REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ hex data are 8-bit text (UTF-8 here) stored as
 * UTF-16LE. All or nothing: on error nothing changes and *error (if given) says what, as
 * "line N: what" when a line is at fault. */
WIN32_CONTROL_API bool LoadRegistry(const std::string &text, std::string *error);
WIN32_CONTROL_API bool SaveRegistryFile(const std::string &file, std::string *error);
WIN32_CONTROL_API bool LoadRegistryFile(const std::string &file, std::string *error);

} // namespace win32
