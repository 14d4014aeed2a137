// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The DLL out of memory: its own malloc import answers null (and _aligned_malloc, with LLVM's
// run-time). The set still answers, with the failure reply the plug-in makes of std::bad_alloc,
// and the host goes on. The exception that carries it cannot come from the heap either: the
// exception allocator's reserve holds it, where a failed allocation of the exception would end
// the process.
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "../support/ImportPatch.h"
#include "CommandTest.h"

namespace {

using namespace integration;

bool gFailing = false;
size_t gRefused = 0;
size_t gRefusedExceptions = 0;

#if defined(_LIBCPP_VERSION)
// LLVM's run-time (ARM64): libc++abi takes a thrown object from _aligned_malloc, which nothing
// else in the DLL calls (tests/pe/imports.py's rows), and from its own fallback heap, static
// storage, when that fails. Every refused _aligned_malloc is one for an exception; malloc is
// operator new's alone.
void *FailingMalloc(size_t bytes) {
   if (!gFailing) {
      return std::malloc(bytes);
   }
   ++gRefused;
   return nullptr;
}

void *FailingAlignedMalloc(size_t bytes, size_t alignment) {
   if (!gFailing) {
      return _aligned_malloc(bytes, alignment);
   }
   ++gRefused;
   ++gRefusedExceptions;
   return nullptr;
}
#else
// The room the exception allocator (LeanRuntime.cpp) keeps in front of each thrown object: an
// allocation of at least this many bytes is one for an exception.
constexpr size_t kExceptionHeaderRoom = 256;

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
#endif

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
#if defined(_LIBCPP_VERSION)
      alignedMalloc_ = std::make_unique<testsupport::ImportPatch>(
          module, "api-ms-win-crt-heap-l1-1-0.dll", "_aligned_malloc",
          testsupport::FunctionAddress(&FailingAlignedMalloc));
      ASSERT_TRUE(alignedMalloc_->Applied()) << "the plug-in does not import _aligned_malloc";
#endif
      gRefused = 0;
      gRefusedExceptions = 0;
   }

   void TearDown() override {
      gFailing = false;
      alignedMalloc_.reset();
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
   std::unique_ptr<testsupport::ImportPatch> alignedMalloc_;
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
      // Without the reserve (libc++abi's fallback heap on ARM64) the throw itself fails and the
      // process ends before the reply.
      EXPECT_GT(gRefusedExceptions, exceptionsBefore) << "no allocation of an exception was refused";
   }
   // Memory again: the host and the plug-in go on as before.
   EXPECT_EQ(Run("ghi.guest.autologon.set", setArgs).result, TRUE);
   EXPECT_EQ(Run("ghi.guest.autologon.query").result, TRUE);
}

} // namespace
