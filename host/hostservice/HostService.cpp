// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "HostService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "halvik/control.h"
#include "standin/wipe.h"

namespace hostservice {

namespace {

// Every byte of a request that the plug-in must not write starts as this pattern.
constexpr uint8_t kSentinelByte = 0xA5;
// That is 67,108,864 bytes. It bounds the length a plug-in reports before that length is used for
// a copy.
constexpr uint64_t kMaxReplyLength = uint64_t{64} << 20;

// The request as the host lays it out: the plug-in's view, then host fields of its own.
struct HostRequest {
   RpcRequest request;
   uint8_t hostTail[32];
};
// With no gap between the two members, a plug-in that writes just past the request lands in
// hostTail, where CheckHostFields notices it. A change in the size of RpcRequest stops the build
// here.
static_assert(offsetof(HostRequest, hostTail) == 48, "the host's tail follows the 48-byte request");

// An empty range counts as a match.
bool AllBytes(const void *start, size_t size, uint8_t value) {
   const auto *bytes = static_cast<const uint8_t *>(start);
   return std::all_of(bytes, bytes + size, [value](uint8_t byte) { return byte == value; });
}

// A field counts as unwritten while each of its bytes still holds the pattern. Writing TRUE or
// FALSE to replyOwned leaves bytes of 0 or 1, so a proper answer is told apart from none.
template <typename Field>
bool IsSentinel(const Field &field) {
   return AllBytes(&field, sizeof(field), kSentinelByte);
}

// The 0 for a null array matches no row type's size. Callers that compare the size first therefore
// do not go on to dereference the null array.
uint32_t RowSize(GArray *array) {
   return array != nullptr ? g_array_get_element_size(array) : 0;
}

// Compares the request after the call with the pattern and with `sent`, the copy taken just before
// it. Dispatch runs this whatever the handler answered, so the rules hold for success and error
// replies alike.
void CheckHostFields(const HostRequest &host, const RpcRequest &sent, std::vector<std::string> &violations) {
   const RpcRequest &seen = host.request;
   if (!IsSentinel(seen.hostContext)) {
      violations.emplace_back("wrote the host's first request field");
   }
   // Starts at the first byte behind replyOwned, so the rest of the request is compared as raw
   // bytes whatever it is made of.
   constexpr size_t kPaddingStart = offsetof(RpcRequest, replyOwned) + sizeof(Bool);
   if (!AllBytes(reinterpret_cast<const uint8_t *>(&seen) + kPaddingStart, sizeof(RpcRequest) - kPaddingStart,
                 kSentinelByte) ||
       !IsSentinel(host.hostTail)) {
      violations.emplace_back("wrote host fields behind replyOwned");
   }
   if (seen.argBytes != sent.argBytes || seen.argLength != sent.argLength) {
      violations.emplace_back("wrote argBytes or argLength");
   }
}

// Each test clears the way for the next: the fields must be written, then replyOwned valid, then
// the pointer and length usable, and only then is the reply read. An early return leaves
// `reply.bytes` empty and the form unchanged, and does not touch the plug-in's memory.
void TakeSuccessReply(HostRequest &host, const HostRetVals &retVals, CommandReply &reply) {
   RpcRequest &request = host.request;
   if (retVals.calls != 0) {
      reply.violations.emplace_back("set an error reply, yet returned TRUE");
   }
   if (IsSentinel(request.reply) || IsSentinel(request.replyLength) || IsSentinel(request.replyOwned)) {
      reply.violations.emplace_back("returned TRUE without writing reply, replyLength and replyOwned");
      return;
   }
   if (request.replyOwned != TRUE && request.replyOwned != FALSE) {
      reply.violations.emplace_back("replyOwned is neither 0 nor 1");
      return;
   }
   if (request.reply == nullptr || request.replyLength > kMaxReplyLength) {
      reply.violations.emplace_back("reply is null or replyLength is out of range");
      return;
   }
   // The copy must come before the free below. A length of 0 with a pointer that is not null is
   // accepted and gives empty bytes.
   reply.bytes.assign(request.reply, request.reply + request.replyLength);
   if (request.replyOwned == TRUE) {
      reply.form = ReplyForm::OwnedBytes;
      // An owned reply passes to the host, which releases it with its own C run-time's free, so
      // the plug-in must have allocated it from the matching heap. Static text stays the plug-in's
      // and is not freed.
      std::free(const_cast<char *>(request.reply));
   } else {
      reply.form = ReplyForm::StaticText;
   }
}

// A FALSE answer must come with exactly one recorded error reply. With none, there is no text to
// take and only the untouched reply fields are checked; with two or more, the violation is noted
// and the recorded reply is still examined.
void TakeErrorReply(const HostRequest &host, const HostRetVals &retVals, CommandReply &reply) {
   const RpcRequest &request = host.request;
   reply.form = ReplyForm::ErrorText;
   if (retVals.calls != 1) {
      reply.violations.emplace_back(retVals.calls == 0 ? "returned FALSE without an error reply"
                                                       : "set the error reply more than once");
   }
   if (retVals.calls == 0) {
      if (!IsSentinel(request.reply) || !IsSentinel(request.replyLength) || !IsSentinel(request.replyOwned)) {
         reply.violations.emplace_back("wrote the reply fields itself on an error reply");
      }
      return;
   }
   if (retVals.status != FALSE || retVals.request != &request) {
      reply.violations.emplace_back("the error reply had another status or request");
   }
   // The recorded earlier values must still be the pattern, which shows that the plug-in had not
   // filled the fields itself first.
   if (!IsSentinel(retVals.replyBefore) || !IsSentinel(retVals.replyLengthBefore) ||
       !IsSentinel(retVals.replyOwnedBefore)) {
      reply.violations.emplace_back("wrote the reply fields before the error reply");
   }
   // The pointers are compared, not the texts, so an equal text elsewhere also counts as a change.
   // The null test stands before strlen because strlen must not get null. The length leaves out
   // the terminator: "Denied" needs 6.
   if (request.reply != retVals.text || retVals.text == nullptr ||
       request.replyLength != std::strlen(retVals.text) || request.replyOwned != FALSE) {
      reply.violations.emplace_back("changed the reply fields after the error reply");
      return;
   }
   reply.bytes.assign(retVals.text, retVals.text + std::strlen(retVals.text));
}

} // namespace

// The inner arrays go first, since the only pointers to them used here lie in the rows of the
// outer one. Walking those rows is sound because Register keeps only arrays whose rows have the
// size of RegistrationEntry.
HostService::~HostService() {
   // The plug-in never frees what it handed over; the host does, before the binary goes.
   for (GArray *registrations : received_) {
      for (guint i = 0; i < registrations->len; ++i) {
         g_array_free(g_array_index(registrations, RegistrationEntry, i).entries, TRUE);
      }
      g_array_free(registrations, TRUE);
   }
}

bool HostService::Open(const std::string &path, std::string &error, EntryLookup lookup) {
   library_ = PluginLibrary::Open(path, error);
   if (library_ == nullptr) {
      return false;
   }
   // Register calls entry_ without testing it, so a successful Open has to come first. When the
   // export is not found the library is dropped again, and no half-opened plug-in remains.
   entry_ = lookup == EntryLookup::ByName ? library_->FindByName() : library_->FindByOrdinal(1);
   if (entry_ == nullptr) {
      error = "'" + path + "' is no plug-in: it has no HalvikOnLoad export" +
              (lookup == EntryLookup::ByOrdinal ? " at ordinal 1" : "");
      library_.reset();
      return false;
   }
   return true;
}

// Needs a successful Open. A null descriptor leaves the former tables as they were; otherwise they
// are replaced.
bool HostService::Register(void *hostContext) {
   PluginDescriptor *descriptor = entry_(hostContext);
   if (descriptor == nullptr) {
      return false;
   }
   tables_ = ReadTables(descriptor);
   GArray *registrations = descriptor->registrations;
   // The search keeps an array from being listed twice when a plug-in returns the same one on a
   // second call, since the destructor would then free it twice.
   if (registrations != nullptr && tables_.registrationRowSize == sizeof(RegistrationEntry) &&
       std::find(received_.begin(), received_.end(), registrations) == received_.end()) {
      received_.push_back(registrations);
   }
   return true;
}

bool HostService::Load(const std::string &path, std::string &error, EntryLookup lookup) {
   if (!Open(path, error, lookup)) {
      return false;
   }
   if (!Register()) {
      error = "HalvikOnLoad of '" + path + "' returned null: the plug-in did not register";
      return false;
   }
   return true;
}

// Collects what is wrong in `problems` and goes on where it can, so one run may show several. It
// stops early only where the next step would read through null or with the wrong row size.
PluginTables HostService::ReadTables(const PluginDescriptor *descriptor) {
   PluginTables tables;
   tables.descriptor = descriptor;
   if (descriptor == nullptr) {
      tables.problems.emplace_back("no descriptor");
      return tables;
   }
   // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
   // The names of commands and signals below are treated the same way.
   tables.pluginName = descriptor->pluginName != nullptr ? descriptor->pluginName : "";
   tables.hostTailZero = AllBytes(descriptor->hostTail, sizeof(descriptor->hostTail), 0);
   if (!tables.hostTailZero) {
      tables.problems.emplace_back("the descriptor's host fields are not zero");
   }
   GArray *registrations = descriptor->registrations;
   if (registrations == nullptr) {
      tables.problems.emplace_back("registrations is null");
      return tables;
   }
   tables.registrationRowSize = RowSize(registrations);
   // g_array_index trusts the type it is given, so rows of another size would be read at the wrong
   // offsets.
   if (tables.registrationRowSize != sizeof(RegistrationEntry)) {
      tables.problems.emplace_back("registration rows are not 16 bytes");
      return tables;
   }
   for (guint i = 0; i < registrations->len; ++i) {
      const RegistrationEntry &entry = g_array_index(registrations, RegistrationEntry, i);
      Registration registration{entry.kind, RowSize(entry.entries),
                                entry.entries != nullptr ? entry.entries->len : 0};
      tables.registrations.push_back(registration);
      // The size is tested along with the kind. Null entries have size 0 and so end in the last
      // branch, where they are reported as rows of 0 bytes instead of being dereferenced.
      if (entry.kind == REGISTRATION_RPC_COMMANDS && registration.rowSize == sizeof(RpcCommandEntry)) {
         for (guint row = 0; row < entry.entries->len; ++row) {
            const RpcCommandEntry &command = g_array_index(entry.entries, RpcCommandEntry, row);
            tables.commands.push_back({command.commandName != nullptr ? command.commandName : "",
                                       command.handler,
                                       AllBytes(command.hostFields, sizeof(command.hostFields), 0)});
         }
      } else if (entry.kind == REGISTRATION_SIGNALS && registration.rowSize == sizeof(SignalHookEntry)) {
         for (guint row = 0; row < entry.entries->len; ++row) {
            const SignalHookEntry &signal = g_array_index(entry.entries, SignalHookEntry, row);
            tables.signals.push_back({signal.signalName != nullptr ? signal.signalName : "", signal.handler,
                                      signal.hostField == nullptr});
         }
      } else {
         tables.problems.push_back("registration " + std::to_string(i + 1) + " has kind " +
                                   std::to_string(entry.kind) + " with rows of " +
                                   std::to_string(registration.rowSize) + " bytes");
      }
   }
   return tables;
}

CommandReply HostService::Dispatch(const std::string &command, const std::vector<uint8_t> &args,
                                   const CommandOptions &options) {
   CommandReply reply;
   auto row = std::find_if(tables_.commands.begin(), tables_.commands.end(),
                           [&command](const CommandRow &candidate) { return candidate.name == command; });
   if (row == tables_.commands.end() || row->handler == nullptr) {
      static const char kUnknown[] = "Unknown command";
      // One less than the array's size drops the terminator, leaving 15 bytes. No handler runs,
      // and no violation is recorded.
      reply.bytes.assign(kUnknown, kUnknown + sizeof(kUnknown) - 1);
      return reply;
   }

   // The arguments live in a block of exactly their size, so that a read past them is caught.
   std::unique_ptr<char[]> argBytes(options.nullArgBytes ? nullptr : new char[args.size()]);
   // For empty arguments the block has no bytes but its pointer is not null; only nullArgBytes
   // gives the plug-in a null pointer.
   if (argBytes != nullptr && !args.empty()) {
      std::memcpy(argBytes.get(), args.data(), args.size());
   }
   HostRequest host{};
   std::memset(&host, kSentinelByte, sizeof(host));
   host.request.argBytes = argBytes.get();
   // The size fills the low 32 bits and the option the high ones, so 12 bytes with argLengthHigh 1
   // are announced as 0x10000000C. The length stays the same when nullArgBytes withholds the
   // block.
   host.request.argLength = (uint64_t{options.argLengthHigh} << 32) | static_cast<uint32_t>(args.size());
   // Taken after the argument fields are set and before the handler runs, so a later difference is
   // the plug-in's doing.
   const RpcRequest sent = host.request;

   HostRetVals discarded;
   // Takes out whatever an earlier call left recorded, so that the count read after the handler
   // belongs to this command alone.
   HostRetVals_Take(&discarded);
   reply.result = row->handler(&host.request);
   HostRetVals retVals;
   HostRetVals_Take(&retVals);

   CheckHostFields(host, sent, reply.violations);
   if (argBytes != nullptr && !args.empty()) {
      // The comparison has to come before the wipe, which changes the bytes.
      if (std::memcmp(argBytes.get(), args.data(), args.size()) != 0) {
         reply.violations.emplace_back("wrote the argument bytes");
      }
      // A set request carries a password: the host's copy goes the way the plug-in's do.
      standin::Wipe(argBytes.get(), args.size());
   }
   if (reply.result == TRUE) {
      TakeSuccessReply(host, retVals, reply);
   } else {
      // A value such as 2 is noted as a violation and then handled as a failure, so it must also
      // meet the rules for an error reply.
      if (reply.result != FALSE) {
         reply.violations.emplace_back("returned a boolean other than 0 or 1");
      }
      TakeErrorReply(host, retVals, reply);
   }
   return reply;
}

// The result stays empty when no usable handler is registered under the name. If there are
// several, each is called and the last answer is the one returned.
std::optional<CapabilityReply> HostService::EmitCapabilities(Bool set, void *source, void *context) {
   std::optional<CapabilityReply> result;
   for (const SignalRow &signal : tables_.signals) {
      if (signal.name != "hvk_capabilities" || signal.handler == nullptr) {
         continue;
      }
      CapabilityReply reply;
      GArray *array = signal.handler(source, context, set, nullptr);
      if (array != nullptr) {
         reply.returnedNull = false;
         reply.rowSize = RowSize(array);
         // Rows of another size are not read; the caller sees that size with no records.
         if (reply.rowSize == sizeof(CapabilityRecord)) {
            for (guint i = 0; i < array->len; ++i) {
               // The rows are copied because the array is freed just below. A capabilityName is
               // copied as a pointer, not as text.
               reply.records.push_back(g_array_index(array, CapabilityRecord, i));
            }
         }
         g_array_free(array, TRUE);
      }
      result = reply;
   }
   return result;
}

const char *ReplyFormName(ReplyForm form) {
   // Without a default label, compilers can warn when a new form is not handled. The return at the
   // end also serves a value outside the enumeration.
   switch (form) {
   case ReplyForm::OwnedBytes:
      return "encoded bytes, owned by the host";
   case ReplyForm::StaticText:
      return "static text";
   case ReplyForm::ErrorText:
      return "error text";
   case ReplyForm::Unknown:
      break;
   }
   return "unknown command";
}

} // namespace hostservice
