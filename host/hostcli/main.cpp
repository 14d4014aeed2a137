// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// hostcli: runs a plug-in binary in the stand-in host service, for people.
//
//   hostcli [OPTIONS] PLUGIN describe
//   hostcli [OPTIONS] PLUGIN capabilities BOOL
//   hostcli [OPTIONS] PLUGIN requirements
//   hostcli [OPTIONS] PLUGIN query
//   hostcli [OPTIONS] PLUGIN set USER [--password-file FILE]
//   hostcli [OPTIONS] PLUGIN clear
//   hostcli [OPTIONS] PLUGIN session USER [--password-file FILE]
//
// set and session take the password from the first line of FILE or of standard input, never
// from the command line, and never print it. A session runs set, query, clear and query in one
// process, since the emulated LSA secret lives only in memory.
//
// Options: --by-ordinal finds HalvikOnLoad by ordinal 1 (DLLs only); --registry FILE loads the
// emulated registry from a .reg file first, if it exists; set, clear and session save it back
// afterwards, and the other commands leave the file as it was. --halvik FILE names the host
// library whose C run-time describe holds the plug-in's against (Windows); without it, the
// halvik.dll beside the plug-in, as the host service would ship the pair.
//
// Exit status: 0 when the plug-in did what was asked, 1 when it could not be loaded or
// refused, 2 for a usage error, 3 when describe finds that the plug-in's C run-time is not the
// host library's (Windows), so that an installer can refuse the pair.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HostService.h"
#if defined(_WIN32)
#include <windows.h>

#include "ImageInfo.h"
#endif
#include "Password.h"
#include "SetRequest.h"
#include "Winlogon.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"
#if defined(_WIN32)
#include "standin/utf.h"
#endif

namespace {

using hostservice::EntryLookup;
using hostservice::HostService;
using hostservice::PluginTables;

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRunTimeMismatch = 3;

void PrintUsage() {
   std::fputs("usage: hostcli [--by-ordinal] [--registry FILE] [--halvik FILE] PLUGIN COMMAND\n"
              "commands: describe | capabilities BOOL | requirements | query | clear\n"
              "          set USER [--password-file FILE] | session USER [--password-file FILE]\n"
              "set and session read the password from standard input (one line) or FILE's first line\n",
              stderr);
}

// Gives an address as its distance from the plug-in's load base, so the figure does not depend on
// where the loader put the binary: base 0x10000000 and address 0x10001230 give "+0x1230". The
// subtraction is unsigned, so an address below the base, null included, wraps to a large number
// instead of going negative.
std::string Offset(const HostService &host, const void *address) {
   char text[32];
   auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(host.Library()->Base());
   std::snprintf(text, sizeof(text), "+0x%" PRIxPTR, offset);
   return text;
}

// Lets command and signal handlers, whose signatures differ, go to Offset through one cast. C++
// supports turning a function pointer into an object pointer only conditionally, so that reliance
// is kept in this one place.
template <typename Function>
const void *Address(Function function) {
   return reinterpret_cast<const void *>(function);
}

// The log lines written since the last call, then the sink is emptied.
void PrintLog() {
   size_t count = HostLog_Count();
   std::printf("log:%s\n", count == 0 ? " (none)" : "");
   for (size_t i = 0; i < count; ++i) {
      int32_t level = 0;
      char text[1024];
      // A negative answer ends the listing early, but the sink is still emptied below, so the
      // unread lines do not turn up under a later step.
      if (HostLog_Get(i, &level, text, sizeof(text)) < 0) {
         break;
      }
      // No line break is added here, so the line ends have to come from the logged text itself.
      std::printf("  [%s] %s", level == HOST_LOG_DEBUG ? "debug" : "log", text);
   }
   HostLog_Clear();
}

void PrintTables(const HostService &host) {
   const PluginTables &tables = host.Tables();
   std::printf("descriptor %s:\n", Offset(host, tables.descriptor).c_str());
   std::printf("  pluginName \"%s\"\n", tables.pluginName.c_str());
   std::printf("  registrations: %zu rows of %u bytes\n", tables.registrations.size(),
               tables.registrationRowSize);
   std::printf("  host fields: %s\n", tables.hostTailZero ? "all zero" : "NOT ZERO");
   for (size_t i = 0; i < tables.registrations.size(); ++i) {
      const hostservice::Registration &registration = tables.registrations[i];
      const char *kind = registration.kind == REGISTRATION_RPC_COMMANDS ? "RPC commands"
                         : registration.kind == REGISTRATION_SIGNALS    ? "signals"
                                                                        : "unknown";
      std::printf("registration %zu: kind %d (%s), %u rows of %u bytes\n", i + 1, registration.kind, kind,
                  registration.rowCount, registration.rowSize);
      if (registration.kind == REGISTRATION_RPC_COMMANDS) {
         for (const hostservice::CommandRow &row : tables.commands) {
            std::printf("  \"%s\" handler %s, host fields %s\n", row.name.c_str(),
                        Offset(host, Address(row.handler)).c_str(), row.hostFieldsZero ? "zero" : "NOT ZERO");
         }
      } else if (registration.kind == REGISTRATION_SIGNALS) {
         for (const hostservice::SignalRow &row : tables.signals) {
            std::printf("  \"%s\" handler %s, host field %s\n", row.name.c_str(),
                        Offset(host, Address(row.handler)).c_str(), row.hostFieldZero ? "zero" : "NOT ZERO");
         }
      }
   }
   for (const std::string &problem : tables.problems) {
      std::printf("problem: %s\n", problem.c_str());
   }
}

#if defined(_WIN32)
// The host library that describe checks: the one named, else the halvik.dll beside the plug-in,
// else (when there is none) the one this process loaded for the plug-in. Mapped as an image that
// is never run, so that its import table reads at its RVAs.
class HostLibraryImage {
public:
   HostLibraryImage(const HostService &host, const std::string &named, const std::string &hostDll) {
      std::wstring path;
      if (!named.empty() && !standin::Utf8ToWide(named, &path)) {
         shown_ = named + ", which is not UTF-8";
         return;
      }
      if (path.empty()) {
         wchar_t plugin[MAX_PATH];
         DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void *>(host.Library()->Base())),
                                           plugin, MAX_PATH);
         std::wstring beside(plugin, length);
         beside.erase(beside.find_last_of(L"\\/") + 1);
         beside.append(hostDll.empty() ? std::wstring(L"halvik.dll")
                                       : std::wstring(hostDll.begin(), hostDll.end()));
         if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
            path = beside;
         }
      }
      if (path.empty()) {
         base_ = hostDll.empty() ? nullptr : GetModuleHandleA(hostDll.c_str());
         shown_ = (hostDll.empty() ? std::string("(none)") : hostDll) + ", as loaded";
         return;
      }
      mapped_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
      // The handle of an image resource carries flag bits below the mapping's address.
      base_ = mapped_ == nullptr
                  ? nullptr
                  : reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(mapped_) & ~uintptr_t{3});
      shown_ = standin::Utf16ToUtf8(std::u16string(path.begin(), path.end())) +
               (mapped_ == nullptr ? ", which cannot be read" : "");
   }
   ~HostLibraryImage() {
      if (mapped_ != nullptr) {
         FreeLibrary(mapped_);
      }
   }
   HostLibraryImage(const HostLibraryImage &) = delete;
   HostLibraryImage &operator=(const HostLibraryImage &) = delete;

   const void *Base() const { return base_; }
   const std::string &Shown() const { return shown_; }

private:
   HMODULE mapped_ = nullptr;
   const void *base_ = nullptr;
   std::string shown_;
};

// The plug-in's version resource, and whether it frees with the host library's C run-time.
// False when the plug-in's C run-time is not the host library's.
bool PrintImage(const HostService &host, const std::string &hostLibrary) {
   const void *plugin = host.Library()->Base();
   std::vector<hostcli::VersionField> fields = hostcli::ReadVersionResource(plugin);
   std::printf("version resource:%s\n", fields.empty() ? " none" : "");
   for (const hostcli::VersionField &field : fields) {
      std::printf("  %-17s \"%s\"\n", field.name.c_str(), field.value.c_str());
   }
   const hostcli::SymbolKeys keys = hostcli::ReadSymbolKeys(plugin);
   if (keys.pdbName.empty()) {
      std::printf("symbols: no CodeView record; symbol store key autoLogon.dll/%s\n", keys.imageKey.c_str());
   } else {
      std::printf("symbols: %s; symbol store keys autoLogon.dll/%s and %s/%s\n", keys.pdbName.c_str(),
                  keys.imageKey.c_str(), keys.pdbName.c_str(), keys.pdbKey.c_str());
   }
   const HostLibraryImage image(host, hostLibrary, hostcli::ImportingDll(plugin, "Debug"));
   const std::string pluginFree = hostcli::ImportingDll(plugin, "free");
   const std::string hostMalloc =
       image.Base() == nullptr ? std::string() : hostcli::ImportingDll(image.Base(), "malloc");
   const std::string pluginRunTime = pluginFree.empty() ? "none" : hostcli::RunTimeOf(pluginFree);
   const std::string hostRunTime = hostMalloc.empty() ? "none" : hostcli::RunTimeOf(hostMalloc);
   std::printf("C run-time: plug-in %s (free from %s), host library %s: %s (malloc from %s)\n",
               pluginRunTime.c_str(), pluginFree.empty() ? "nowhere" : pluginFree.c_str(),
               image.Shown().c_str(), hostRunTime.c_str(),
               hostMalloc.empty() ? "nowhere" : hostMalloc.c_str());
   if (pluginRunTime != hostRunTime) {
      std::printf("warning: the plug-in's C run-time (%s) is not the host library's (%s): the plug-in "
                  "would free the host library's texts into a heap that is not theirs; build it for %s\n",
                  pluginRunTime.c_str(), hostRunTime.c_str(), hostRunTime.c_str());
      return false;
   }
   return true;
}
#endif

void PrintHex(const std::vector<uint8_t> &bytes) {
   std::printf("  hex:");
   for (size_t i = 0; i < bytes.size(); ++i) {
      // XDR lays data out in units of four bytes, so the wider gap before every fourth byte sets
      // the units apart: two units holding 1 print as "00 00 00 01  00 00 00 01".
      std::printf("%s%02x", i % 4 == 0 ? "  " : " ", bytes[i]);
   }
   std::printf("\n");
}

// Reads the reply with the host library's own XDR routines, as a host would.
void PrintDecoded(const std::string &command, std::vector<uint8_t> bytes) {
   // The parameter is a copy because xdrmem_create wants a writable pointer even for decoding. The
   // stream reads straight from that buffer, so the vector must stay alive and unresized until the
   // stream is done.
   XDR stream = {};
   xdrmem_create(&stream, reinterpret_cast<char *>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                 XDR_DECODE);
   enum_t version = 0;
   bool_t present = FALSE;
   // The version and the flag for the body take four bytes each and must be read in this order, so
   // a reply shorter than eight bytes is no message. The bytes 00 00 00 01 00 00 00 01 give
   // version 1 with a body present.
   if (!xdr_enum(&stream, &version) || !xdr_bool(&stream, &present)) {
      std::printf("  decoded: not a message\n");
      return;
   }
   std::printf("  decoded: version %d, body %s", version, present ? "present" : "absent");
   if (present && command == "requirements") {
      bool_t flag = FALSE;
      if (xdr_bool(&stream, &flag)) {
         std::printf(", requirementFlag %s\n", flag ? "TRUE" : "FALSE");
      } else {
         std::printf(", body cut short\n");
      }
   } else if (present && command == "query") {
      bool_t enabled = FALSE;
      // Null tells xdr_string to allocate the text itself. The 256 is the longest length it
      // accepts; a longer one makes the decoding fail.
      char *userName = nullptr;
      if (xdr_bool(&stream, &enabled) && xdr_string(&stream, &userName, 256)) {
         std::printf(", enabled %s, userName \"%s\"\n", enabled ? "TRUE" : "FALSE", userName);
      } else {
         std::printf(", body cut short\n");
      }
      // Switching the operation makes the same routine release the text it allocated. It does
      // nothing for a null pointer, so the path where decoding failed can come through here as
      // well.
      stream.x_op = XDR_FREE;
      xdr_string(&stream, &userName, 256);
   } else {
      std::printf("\n");
   }
   XDR_DESTROY(&stream);
}

// Asks for the values anew on each call, so in a session every step's listing shows what that step
// left behind.
void PrintWinlogon() {
   std::printf("Winlogon:\n");
   for (const hostcli::ShownValue &value : hostcli::WinlogonValues()) {
      std::printf("  %-18s %s\n", value.name.c_str(), value.shown.c_str());
   }
   std::printf("  LSA secret DefaultPassword: %s\n", hostcli::SecretState().c_str());
}

// Sends one command through Dispatch and reports the reply, the log and the settings, in that
// order. The result is 0 only when the handler answered TRUE and no violation was recorded: TRUE
// with a single violation still gives kExitRefused. Commands without arguments rely on the empty
// default.
int RunCommand(HostService &host, const std::string &command, const std::vector<uint8_t> &args = {}) {
   const std::string name = "ghi.guest.autologon." + command;
   hostservice::CommandReply reply = host.Dispatch(name, args);
   std::printf("%s: %s, %s (%zu bytes)\n", name.c_str(), reply.result ? "TRUE" : "FALSE",
               hostservice::ReplyFormName(reply.form), reply.bytes.size());
   // Only bytes handed over to the host are taken as an XDR message; the other forms hold plain
   // text, including the answer to a command the plug-in did not register.
   if (reply.form == hostservice::ReplyForm::OwnedBytes) {
      PrintHex(reply.bytes);
      PrintDecoded(command, reply.bytes);
   } else {
      std::printf("  text: \"%s\"\n", reply.Text().c_str());
   }
   for (const std::string &violation : reply.violations) {
      std::printf("  VIOLATION: %s\n", violation.c_str());
   }
   PrintLog();
   PrintWinlogon();
   return reply.result == TRUE && reply.violations.empty() ? 0 : kExitRefused;
}

int Capabilities(HostService &host, const std::string &argument) {
   char *end = nullptr;
   long value = std::strtol(argument.c_str(), &end, 0);
   // strtol leaves `end` at the first character it could not use, so "1x" is refused at the x. The
   // test for an empty argument is needed because there `end` already stands on the terminator and
   // the text would pass as 0. Base 0 also accepts "0x10" as 16 and "010" as 8.
   if (argument.empty() || *end != '\0') {
      std::fprintf(stderr, "hostcli: capabilities takes a number, not '%s'\n", argument.c_str());
      return kExitUsage;
   }
   // The number is not reduced to 0 or 1, so 2 reaches the hook as 2.
   auto set = static_cast<Bool>(value);
   auto reply = host.EmitCapabilities(set);
   std::printf("hvk_capabilities(%d): ", set);
   // An empty optional means that no handler was called, while returnedNull means that one ran and
   // answered null. Only the second can have logged something, hence the log is printed there and
   // not here.
   if (!reply) {
      std::printf("the plug-in has no hook for it\n");
      return kExitRefused;
   }
   if (reply->returnedNull) {
      std::printf("null\n");
      PrintLog();
      return kExitRefused;
   }
   // When the rows have an unexpected size, EmitCapabilities keeps no records but still gives the
   // size, so this line then reads 0 records with the size found.
   std::printf("%zu records of %u bytes\n", reply->records.size(), reply->rowSize);
   for (const CapabilityRecord &record : reply->records) {
      std::printf("  kind %d, capabilityName %s, capabilityNumber %d, capabilityValue %d\n", record.kind,
                  record.capabilityName == nullptr ? "null" : record.capabilityName, record.capabilityNumber,
                  record.capabilityValue);
   }
   PrintLog();
   return 0;
}

// Every step runs and reports, whatever an earlier one answered; 0 only when all succeeded.
int Session(HostService &host, const std::string &userName, const hostcli::SetRequest &set) {
   // The first query shows the state after set and the second the state after clear, so the order
   // matters.
   const std::string steps[] = {"set", "query", "clear", "query"};
   int status = 0;
   for (size_t i = 0; i < std::size(steps); ++i) {
      const bool isSet = steps[i] == "set";
      const std::string title = isSet ? "set " + userName : steps[i];
      std::printf("\n== step %zu of %zu: %s ==\n", i + 1, std::size(steps), title.c_str());
      // Only set carries the encoded request. The title printed above holds the user name but not
      // the password.
      if ((isSet ? RunCommand(host, steps[i], set.Bytes()) : RunCommand(host, steps[i])) != 0) {
         // The status moves from 0 to refused and is not set back, so a later success cannot hide
         // an earlier failure.
         status = kExitRefused;
      }
   }
   return status;
}

// USER and an optional --password-file FILE, in either order. Nothing here is echoed back,
// since a mistaken argument may be a password.
bool ParseAccount(const std::vector<std::string> &rest, std::string &userName, std::string &passwordFile) {
   for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--password-file" && i + 1 < rest.size() && passwordFile.empty()) {
         // Stepping `i` here uses up FILE, so it is not examined as USER, even when it begins with
         // a dash. The arguments "--password-file pw.txt guest" give the file "pw.txt" and the
         // user "guest".
         passwordFile = rest[++i];
      } else if (rest[i].rfind("--password", 0) == 0 && rest[i] != "--password-file") {
         // The branch catches anything that begins with "--password" other than the exact option,
         // such as "--password=x". The message does not quote the argument, and main prints the
         // usage after it.
         std::fputs("hostcli: a password is never taken from the command line; give it on standard "
                    "input or in --password-file FILE\n",
                    stderr);
         return false;
      } else if (rest[i].empty() || rest[i][0] == '-' || !userName.empty()) {
         // A second USER ends here, and so does a user name that begins with a dash. A repeated
         // --password-file, or one with no FILE behind it, falls through the first test and is
         // refused for its dash.
         return false;
      } else {
         userName = rest[i];
      }
   }
   return !userName.empty();
}

} // namespace

int main(int argc, char **argv) {
   std::vector<std::string> args(argv + 1, argv + argc);
   EntryLookup lookup = EntryLookup::ByName;
   std::string registryFile;
   std::string hostLibrary;
   while (!args.empty() && args.front().rfind("--", 0) == 0) {
      if (args.front() == "--by-ordinal") {
         lookup = EntryLookup::ByOrdinal;
      } else if (args.front() == "--registry" && args.size() > 1) {
         registryFile = args[1];
         args.erase(args.begin());
      } else if (args.front() == "--halvik" && args.size() > 1) {
         hostLibrary = args[1];
         args.erase(args.begin());
      } else {
         PrintUsage();
         return kExitUsage;
      }
      args.erase(args.begin());
   }
   if (args.size() < 2) {
      PrintUsage();
      return kExitUsage;
   }
   const std::string &path = args[0];
   const std::string &command = args[1];
   const std::vector<std::string> rest(args.begin() + 2, args.end());
   const bool simple =
       command == "describe" || command == "requirements" || command == "query" || command == "clear";
   const bool account = command == "set" || command == "session";
   const bool changesRegistry = account || command == "clear";
   std::string userName;
   std::string passwordFile;
   if (!(simple && rest.empty()) && !(command == "capabilities" && rest.size() == 1) &&
       !(account && ParseAccount(rest, userName, passwordFile))) {
      PrintUsage();
      return kExitUsage;
   }
   if (userName.size() > hostcli::kMaxFieldBytes) {
      std::fprintf(stderr, "hostcli: the user name is longer than %zu bytes\n", hostcli::kMaxFieldBytes);
      return kExitUsage;
   }
   std::string error;
   if (!hostcli::PrepareRegistry(registryFile, error)) {
      std::fprintf(stderr, "hostcli: %s\n", error.c_str());
      return kExitUsage;
   }
   std::unique_ptr<hostcli::SetRequest> setRequest;
   if (account) {
      hostcli::Password password; // wiped at the end of this block; the request keeps its own copy
      if (!password.Read(passwordFile, error)) {
         std::fprintf(stderr, "hostcli: %s\n", error.c_str());
         return kExitUsage;
      }
      setRequest = std::make_unique<hostcli::SetRequest>(userName, password.Text());
      if (!setRequest->Encoded()) {
         std::fputs("hostcli: the host library could not encode the set request\n", stderr);
         return kExitRefused;
      }
   }

   HostService host;
   if (!host.Open(path, error, lookup)) {
      std::fprintf(stderr, "hostcli: %s\n", error.c_str());
      return kExitRefused;
   }
   std::printf("plug-in %s, HalvikOnLoad found %s\n", path.c_str(),
               lookup == EntryLookup::ByName ? "by name" : "by ordinal 1");
   if (!host.Register()) {
      std::printf("HalvikOnLoad returned null: the plug-in did not register\n");
      PrintLog();
      return kExitRefused;
   }
   bool runTimesMatch = true;
   if (command == "describe") {
      PrintTables(host);
#if defined(_WIN32)
      runTimesMatch = PrintImage(host, hostLibrary);
#endif
   } else {
      std::printf("registered \"%s\": %zu commands, %zu signals\n", host.Tables().pluginName.c_str(),
                  host.Tables().commands.size(), host.Tables().signals.size());
   }
   PrintLog();
   int status = !host.Tables().problems.empty() ? kExitRefused : runTimesMatch ? 0 : kExitRunTimeMismatch;
   if (command == "capabilities") {
      status = Capabilities(host, rest[0]);
   } else if (command == "set") {
      status = RunCommand(host, command, setRequest->Bytes());
   } else if (command == "session") {
      status = Session(host, userName, *setRequest);
   } else if (command != "describe") {
      status = RunCommand(host, command);
   }
   if (changesRegistry && !hostcli::SaveRegistry(registryFile, error)) {
      std::fprintf(stderr, "hostcli: %s\n", error.c_str());
      return kExitRefused;
   }
   return status;
}
