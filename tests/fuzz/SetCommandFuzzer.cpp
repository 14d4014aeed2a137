// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// fuzz_set_command: the input is the whole argument block of a set request, handed straight to
// AutologonSet against the Win32 subset. The plug-in never examines the first argument byte,
// so that byte also chooses what goes wrong around the call:
//   bits 0-1  0 nothing, 1 a host-library fault, 2 a Win32 fault, 3 both
//   bits 2-4  which function (of the seven in each table below)
//   bits 5-6  which of its calls fails, 1 to 4
//   bit  7    Winlogon starts with "AutoLogonCount" and a clear-text "DefaultPassword" value
// Loading the plug-in through the host service per input would cost a dlopen each time; the
// integration tests cover that path.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <win32/control.h>

#include "AutologonCommands.h"
#include "FuzzSupport.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"

namespace {

using fuzzsupport::Bytes;
using fuzzsupport::CString;

constexpr char kWinlogon[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr uint32_t kRegSz = 1;
constexpr char kDecodeFailed[] = "Failed to decode XDR data.";

const std::array<const char *, 7> kErrorTexts = {
    kDecodeFailed,
    "Failed to convert username to UTF16.",
    "Failed to open registry key.",
    "Failed to set registry value.",
    "Failed to delete registry value.",
    "Failed to convert password to UTF16.",
    "Failed to set autologon password.",
};

// The host functions a set request reaches that can be made to fail; the first five decode.
const std::array<const char *, 7> kHostFaults = {
    "xdr_enum",
    "xdr_pointer",
    "xdr_string",
    "x_getlong",
    "x_getbytes",
    "Unicode_GetAllocBytes",
    "RpcChannel_SetRetVals",
};
constexpr size_t kDecodingHostFaults = 5;

struct Win32Fault {
   const char *function;
   int64_t code;
};

const std::array<Win32Fault, 7> kWin32Faults = {{
    {"RegOpenKeyExW", 5}, // ERROR_ACCESS_DENIED
    {"RegSetValueExW", 5},
    {"RegDeleteValueW", 5},
    {"RegCloseKey", 6},            // ERROR_INVALID_HANDLE
    {"LsaOpenPolicy", 0xC0000022}, // STATUS_ACCESS_DENIED
    {"LsaStorePrivateData", 0xC0000022},
    {"LsaClose", 0xC0000008}, // STATUS_INVALID_HANDLE
}};

struct Plan {
   std::optional<size_t> hostFault; // index into kHostFaults
   std::optional<size_t> win32Fault;
   uint32_t nth = 1;
   bool staleValues = false;
};

Plan PlanFrom(const uint8_t *data, size_t size) {
   Plan plan;
   if (size == 0) {
      return plan;
   }
   const uint8_t lead = data[0];
   const size_t function = ((lead >> 2) & 7) % 7;
   if ((lead & 1) != 0) {
      plan.hostFault = function;
   }
   if ((lead & 2) != 0) {
      plan.win32Fault = function;
   }
   plan.nth = 1 + ((lead >> 5) & 3);
   plan.staleValues = (lead & 0x80) != 0;
   return plan;
}

// Recognisable values in the reply fields, so that untouched fields can be told from written ones.
const char kUntouchedReply[] = "untouched";
constexpr uint64_t kUntouchedLength = 0xC0FFEE;
constexpr Bool kUntouchedOwned = 7;

struct Outcome {
   Bool result = FALSE;
   RpcRequest request = {};
   HostRetVals retVals = {};
   uint32_t setRetValsCalls = 0;
   bool argumentsIntact = false;
   std::vector<std::string> log;
   size_t openHandles = 0;
   size_t failedCloses = 0; // injected close failures, each of which leaves its handle open
};

std::vector<std::string> TakeLog() {
   std::vector<std::string> lines;
   for (size_t i = 0; i < HostLog_Count(); ++i) {
      const ptrdiff_t length = HostLog_Get(i, nullptr, nullptr, 0);
      FUZZ_CHECK(length >= 0);
      std::string line(static_cast<size_t>(length) + 1, '\0');
      HostLog_Get(i, nullptr, line.data(), line.size());
      line.resize(static_cast<size_t>(length));
      lines.push_back(line);
   }
   HostLog_Clear();
   return lines;
}

Outcome Run(const uint8_t *data, size_t size, const Plan &plan) {
   win32::Reset();
   win32::CreateKey(kWinlogon);
   if (plan.staleValues) {
      win32::SetValue(kWinlogon, "AutoLogonCount", 4, {1, 0, 0, 0});
      win32::SetValue(kWinlogon, "DefaultPassword", kRegSz, {'o', 0, 'l', 0, 'd', 0, 0, 0});
   }
   HostFault_Reset();
   HostLog_Clear();
   HostRetVals_Take(nullptr);
   if (plan.hostFault) {
      FUZZ_CHECK(HostFault_Arm(kHostFaults[*plan.hostFault], plan.nth) == TRUE);
   }
   if (plan.win32Fault) {
      const Win32Fault &fault = kWin32Faults[*plan.win32Fault];
      win32::FailCall(fault.function, plan.nth, fault.code);
   }

   std::unique_ptr<char[]> arguments = fuzzsupport::ExactCopy(data, size);
   Outcome outcome;
   RpcRequest &request = outcome.request;
   request.argBytes = arguments.get();
   request.argLength = size;
   request.reply = kUntouchedReply;
   request.replyLength = kUntouchedLength;
   request.replyOwned = kUntouchedOwned;

   outcome.result = AutologonSet(&request);

   HostRetVals_Take(&outcome.retVals);
   outcome.setRetValsCalls = HostCalls_CountOf("RpcChannel_SetRetVals");
   outcome.argumentsIntact = size == 0 || std::memcmp(arguments.get(), data, size) == 0;
   outcome.log = TakeLog();
   outcome.openHandles = win32::OpenHandles();
   for (const win32::JournalEntry &entry : win32::Journal()) {
      if ((entry.function == "RegCloseKey" || entry.function == "LsaClose") && entry.detail == "injected") {
         ++outcome.failedCloses;
      }
   }
   // Faults not reached stay armed otherwise, and the journal grows with every input.
   HostFault_Reset();
   return outcome;
}

bool IsErrorText(const char *text) {
   return std::any_of(kErrorTexts.begin(), kErrorTexts.end(),
                      [text](const char *known) { return std::strcmp(known, text) == 0; });
}

// The host's own conversion, as UTF-16LE bytes with the terminator; the plug-in uses no other.
std::optional<Bytes> Utf16(const std::string &utf8) {
   auto *units = static_cast<uint8_t *>(Unicode_GetAllocBytes(utf8.c_str(), HALVIK_ENCODING_UTF16LE));
   if (units == nullptr) {
      return std::nullopt;
   }
   size_t length = 0;
   while (units[length] != 0 || units[length + 1] != 0) {
      length += 2;
   }
   Bytes bytes(units, units + length + 2);
   std::free(units);
   return bytes;
}

bool Contains(const std::vector<std::string> &lines, const std::string &needle) {
   return std::any_of(lines.begin(), lines.end(),
                      [&needle](const std::string &line) { return line.find(needle) != std::string::npos; });
}

// What a successful set leaves behind: the name split at its first backslash (domain\user) or
// else its first "@" (user@domain), the flag, no count and no clear-text password, the secret.
void CheckStored(const fuzzsupport::ParsedSetRequest &parsed) {
   const std::string name = CString(parsed.userName);
   std::string user = name;
   std::string domain;
   if (size_t backslash = name.find('\\'); backslash != std::string::npos) {
      domain = name.substr(0, backslash);
      user = name.substr(backslash + 1);
   } else if (size_t at = name.find('@'); at != std::string::npos) {
      user = name.substr(0, at);
      domain = name.substr(at + 1);
   }
   auto expectSz = [](const char *value, const std::string &text) {
      auto stored = win32::GetValue(kWinlogon, value);
      auto wanted = Utf16(text);
      FUZZ_CHECK(stored.has_value() && wanted.has_value());
      FUZZ_CHECK(stored->type == kRegSz && stored->bytes == *wanted);
   };
   expectSz("AutoAdminLogon", "1");
   expectSz("DefaultUserName", user);
   expectSz("DefaultDomainName", domain);
   FUZZ_CHECK(!win32::GetValue(kWinlogon, "AutoLogonCount").has_value());
   FUZZ_CHECK(!win32::GetValue(kWinlogon, "DefaultPassword").has_value());

   auto secret = win32::GetSecret("DefaultPassword");
   auto wanted = Utf16(CString(parsed.password));
   FUZZ_CHECK(secret.has_value() && wanted.has_value());
   wanted->resize(wanted->size() - 2); // the secret has no terminator
   FUZZ_CHECK(*secret == *wanted);
}

// A password found in the log is a leak only if the log depends on it: the same request with
// other characters of the same length in its place must log no such text.
bool LogDependsOnPassword(const uint8_t *data, size_t size, const Plan &plan, size_t passwordAt,
                          const std::string &password) {
   Bytes other(data, data + size);
   for (size_t i = 0; i < password.size(); ++i) {
      other[passwordAt + i] = other[passwordAt + i] == 'q' ? 'z' : 'q';
   }
   const Outcome rerun = Run(other.data(), other.size(), plan);
   return !Contains(rerun.log, password);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
   const Plan plan = PlanFrom(data, size);
   const Outcome outcome = Run(data, size, plan);
   const RpcRequest &request = outcome.request;

   std::optional<fuzzsupport::ParsedSetRequest> parsed;
   if (size != 0) {
      fuzzsupport::WireReader reader(data + 1, size - 1);
      parsed = fuzzsupport::ParseSetRequest(reader);
   }
   const bool carriesBody = parsed.has_value() && parsed->bodyPresent;
   const bool decodeFaulted = plan.hostFault.has_value() && *plan.hostFault < kDecodingHostFaults;
   const bool retValsRefused = plan.hostFault.has_value() &&
                               std::strcmp(kHostFaults[*plan.hostFault], "RpcChannel_SetRetVals") == 0 &&
                               plan.nth == 1;

   FUZZ_CHECK(outcome.result == TRUE || outcome.result == FALSE);
   FUZZ_CHECK(outcome.argumentsIntact);
   FUZZ_CHECK(request.argBytes != nullptr && request.argLength == size);
   if (outcome.result == TRUE) {
      FUZZ_CHECK(request.reply != nullptr && request.reply[0] == '\0');
      FUZZ_CHECK(request.replyLength == 0 && request.replyOwned == FALSE);
      FUZZ_CHECK(outcome.retVals.calls == 0 && outcome.setRetValsCalls == 0);
      FUZZ_CHECK(carriesBody);
      CheckStored(*parsed);
   } else {
      FUZZ_CHECK(outcome.setRetValsCalls == 1);
      if (retValsRefused) {
         // The host refused the error reply; the plug-in has nothing else to answer with.
         FUZZ_CHECK(outcome.retVals.calls == 0);
         FUZZ_CHECK(request.reply == kUntouchedReply && request.replyLength == kUntouchedLength &&
                    request.replyOwned == kUntouchedOwned);
      } else {
         const HostRetVals &retVals = outcome.retVals;
         FUZZ_CHECK(retVals.calls == 1 && retVals.status == FALSE && retVals.request == &request);
         FUZZ_CHECK(retVals.text != nullptr && IsErrorText(retVals.text));
         FUZZ_CHECK(request.reply == retVals.text && request.replyLength == std::strlen(retVals.text) &&
                    request.replyOwned == FALSE);
         // Bytes that are no request never get past decoding; a request always does, unless
         // the host library was made to fail while decoding it.
         const bool decodeText = std::strcmp(retVals.text, kDecodeFailed) == 0;
         if (!carriesBody) {
            FUZZ_CHECK(decodeText);
         } else if (!decodeFaulted) {
            FUZZ_CHECK(!decodeText);
         }
      }
   }
   FUZZ_CHECK(outcome.openHandles == outcome.failedCloses);

   if (parsed && parsed->bodyPresent) {
      const std::string password = CString(parsed->password);
      if (password.size() >= 8 && CString(parsed->userName).find(password) == std::string::npos &&
          Contains(outcome.log, password)) {
         FUZZ_CHECK(!LogDependsOnPassword(data, size, plan, 1 + parsed->passwordOffset, password));
      }
   }
   return 0;
}
