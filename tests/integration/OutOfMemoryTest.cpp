// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The DLL out of memory: its own malloc import answers null. The set still answers, with the
// failure reply the plug-in makes of std::bad_alloc, and the host goes on. The exception that
// carries it cannot come from malloc either: the exception allocator's reserve holds it, where
// a failed allocation of the exception would end the process.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "../support/ImportPatch.h"
#include "CommandTest.h"

namespace {

using namespace integration;

// The room the exception allocator keeps in front of each thrown object: an allocation of at
// least this many bytes is one for an exception.
constexpr size_t kExceptionHeaderRoom = 256;

bool gFailing = false;
size_t gRefused = 0;
size_t gRefusedExceptions = 0;

void *FailingMalloc(size_t bytes) {
   if (!gFailing) {
      return std::malloc(bytes);
   }
   ++gRefused;
   if (bytes >= kExceptionHeaderRoom) {
      ++gRefusedExceptions;
   }
   return nullptr;
}

class OutOfMemoryTest : public CommandTest {
protected:
   void SetUp() override {
      CommandTest::SetUp();
      const void *module = host->Library()->Base();
      for (const char *dll : {"msvcrt.dll", "api-ms-win-crt-heap-l1-1-0.dll"}) {
         auto patch = std::make_unique<testsupport::ImportPatch>(
             module, dll, "malloc", testsupport::FunctionAddress(&FailingMalloc));
         if (patch->Applied()) {
            malloc_ = std::move(patch);
         }
      }
      ASSERT_NE(malloc_, nullptr) << "the plug-in imports malloc from neither C run-time's DLL";
      gRefused = 0;
      gRefusedExceptions = 0;
   }

   void TearDown() override {
      gFailing = false;
      malloc_.reset();
      CommandTest::TearDown();
   }

   CommandReply RunFailing(const std::string &command, const Bytes &args = {}) {
      gFailing = true;
      CommandReply reply = Run(command, args);
      gFailing = false;
      return reply;
   }

private:
   std::unique_ptr<testsupport::ImportPatch> malloc_;
};

TEST_F(OutOfMemoryTest, TheSetAnswersAndItsExceptionComesFromTheReserve) {
   const Bytes setArgs = SetRequestArgs("CORP\\alice", "pw");
   // Twice: the reserve that the first throw took must be back for the second.
   for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      const size_t exceptionsBefore = gRefusedExceptions;
      const CommandReply reply = RunFailing("ghi.guest.autologon.set", setArgs);
      EXPECT_EQ(reply.result, FALSE);
      EXPECT_EQ(reply.form, ReplyForm::ErrorText);
      EXPECT_FALSE(reply.Text().empty());
      // Without the reserve the throw itself fails and the process ends before the reply.
      EXPECT_GT(gRefusedExceptions, exceptionsBefore) << "no allocation of an exception was refused";
   }
   // Memory again: the host and the plug-in go on as before.
   EXPECT_EQ(Run("ghi.guest.autologon.set", setArgs).result, TRUE);
   EXPECT_EQ(Run("ghi.guest.autologon.query").result, TRUE);
}

} // namespace
