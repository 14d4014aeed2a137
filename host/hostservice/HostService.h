// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The stand-in host service: loads a plug-in, keeps its tables, dispatches requests by command
// name, emits "hvk_capabilities", and checks that the plug-in kept to the records' rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginLibrary.h"
#include "halvik/plugin.h"

namespace hostservice {

struct CommandRow {
   std::string name;
   RpcCommandHandler handler = nullptr;
   bool hostFieldsZero = false;
};

struct SignalRow {
   std::string name;
   SignalHandler handler = nullptr;
   bool hostFieldZero = false;
};

struct Registration {
   int32_t kind = 0;
   uint32_t rowSize = 0; // the GArray's element size
   uint32_t rowCount = 0;
};

// The descriptor as read through the record layouts.
struct PluginTables {
   const PluginDescriptor *descriptor = nullptr;
   std::string pluginName;
   bool hostTailZero = false;
   uint32_t registrationRowSize = 0;
   std::vector<Registration> registrations;
   std::vector<CommandRow> commands;
   std::vector<SignalRow> signals;
   std::vector<std::string> problems; // what a host could not accept
};

enum class EntryLookup { ByName, ByOrdinal };

enum class ReplyForm {
   OwnedBytes, // encoded bytes that the host frees
   StaticText, // text that the plug-in keeps
   ErrorText,  // set with RpcChannel_SetRetVals and status FALSE
   Unknown,    // no registered command has the name; the host answers itself
};

struct CommandReply {
   ReplyForm form = ReplyForm::Unknown;
   Bool result = FALSE;
   std::vector<uint8_t> bytes;          // the reply's bytes, a text's too
   std::vector<std::string> violations; // broken record rules; empty when all is well
   std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

struct CommandOptions {
   uint32_t argLengthHigh = 0; // host data in the upper half of the argLength slot
   bool nullArgBytes = false;  // pass a null argBytes pointer (only with no arguments)
};

struct CapabilityReply {
   bool returnedNull = true;
   uint32_t rowSize = 0;
   std::vector<CapabilityRecord> records;
};

class HostService {
public:
   HostService() = default;
   ~HostService();
   HostService(const HostService &) = delete;
   HostService &operator=(const HostService &) = delete;

   // Opens the binary and finds its entry point. False with a message when either fails.
   bool Open(const std::string &path, std::string &error, EntryLookup lookup = EntryLookup::ByName);
   // Calls HalvikOnLoad and reads the descriptor; false when it returned null.
   bool Register(void *hostContext = nullptr);
   // Open and Register; false with a message when the plug-in cannot be used.
   bool Load(const std::string &path, std::string &error, EntryLookup lookup = EntryLookup::ByName);

   HalvikOnLoadFn Entry() const { return entry_; }
   const PluginLibrary *Library() const { return library_.get(); }
   const PluginTables &Tables() const { return tables_; }
   const PluginDescriptor *Descriptor() const { return tables_.descriptor; }

   CommandReply Dispatch(const std::string &command, const std::vector<uint8_t> &args,
                         const CommandOptions &options = {});
   // Calls every "hvk_capabilities" hook with the given arguments and reads the array back;
   // nothing when the plug-in registered no such hook.
   std::optional<CapabilityReply> EmitCapabilities(Bool set, void *source = nullptr, void *context = nullptr);

   // Reads a descriptor through the record layouts; used for any descriptor pointer.
   static PluginTables ReadTables(const PluginDescriptor *descriptor);

private:
   std::unique_ptr<PluginLibrary> library_;
   HalvikOnLoadFn entry_ = nullptr;
   PluginTables tables_;
   std::vector<GArray *> received_; // registration arrays handed over, freed with the host
};

const char *ReplyFormName(ReplyForm form);

} // namespace hostservice
