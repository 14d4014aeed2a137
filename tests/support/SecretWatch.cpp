// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "SecretWatch.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AllocationWatch.h"
#include "standin/lock.h"
#include "standin/utf.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SECRET_WATCH_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(SECRET_WATCH_UNDER_SANITIZER)
#define SECRET_WATCH_POSSIBLE 0
#else
#define SECRET_WATCH_POSSIBLE 1
#endif

namespace testsupport {

namespace {

struct State {
   std::string utf8;
   std::string utf16; // the password's UTF-16LE bytes
   std::vector<const void *> modules;
   size_t checked = 0;
   std::vector<std::string> unwiped;
};

std::atomic<bool> gArmed{false};
std::atomic<size_t> gFreesSeen{0};
standin::Lock gLock;
State *gState = nullptr;
thread_local bool tInside = false;

std::string Utf16Bytes(const std::string &utf8) {
   std::u16string units;
   standin::Utf8ToUtf16(utf8, &units);
   std::string bytes;
   for (char16_t unit : units) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
   }
   return bytes;
}

bool Holds(const char *bytes, size_t size, const std::string &needle) {
   return !needle.empty() && std::search(bytes, bytes + size, needle.begin(), needle.end()) != bytes + size;
}

// The block begins as a copy of the password that was only partly wiped: each of its first bytes
// is zero or the password's own byte at that place, and one of the password's bytes survives.
// Every copy the plug-in makes starts its block, so a wipe that stops short, at the first NUL
// or half-way, leaves this pattern behind.
bool BeginsWithPartOf(const char *bytes, size_t size, const std::string &encoded) {
   const size_t span = std::min(size, encoded.size());
   bool survives = false;
   for (size_t i = 0; i < span; ++i) {
      if (bytes[i] == 0) {
         continue;
      }
      if (bytes[i] != encoded[i]) {
         return false;
      }
      survives = true;
   }
   return survives;
}

// Every byte of the block counts: the program's free zeroes each block it releases, so what a
// block holds was written by its owner (or is the allocator's own bookkeeping), never left over
// from an earlier owner.
bool HoldsPassword(const char *bytes, size_t size, const State &state) {
   return Holds(bytes, size, state.utf8) || Holds(bytes, size, state.utf16) ||
          BeginsWithPartOf(bytes, size, state.utf8) || BeginsWithPartOf(bytes, size, state.utf16);
}

void Check(const void *block, size_t size, const void *caller, const char *how) {
   if (block == nullptr || !gArmed.load(std::memory_order_acquire) || tInside) {
      return;
   }
   tInside = true;
   Dl_info info = {};
   if (dladdr(caller, &info) != 0) {
      standin::Hold hold(gLock);
      if (gState != nullptr && std::find(gState->modules.begin(), gState->modules.end(), info.dli_fbase) !=
                                   gState->modules.end()) {
         ++gState->checked;
         const auto *bytes = static_cast<const char *>(block);
         if (HoldsPassword(bytes, size, *gState)) {
            gState->unwiped.push_back(std::string(how) + " of " + std::to_string(size) + " bytes by " +
                                      (info.dli_fname != nullptr ? info.dli_fname : "?"));
         }
      }
   }
   tInside = false;
}

} // namespace

void CheckReleasedBlock(const void *block, size_t size, const void *caller) {
   // An unsized delete: the allocator knows the block's size.
   Check(block, size != 0 ? size : malloc_usable_size(const_cast<void *>(block)), caller, "delete");
}

SecretWatch::SecretWatch(const std::string &password, std::vector<const void *> modules) {
   standin::Hold hold(gLock);
   gState = new State{password, Utf16Bytes(password), std::move(modules), 0, {}};
   SetReleaseObserver(&CheckReleasedBlock);
   gArmed.store(true, std::memory_order_release);
}

SecretWatch::~SecretWatch() {
   gArmed.store(false, std::memory_order_release);
   SetReleaseObserver(nullptr);
   standin::Hold hold(gLock);
   delete gState;
   gState = nullptr;
}

size_t SecretWatch::Checked() const {
   standin::Hold hold(gLock);
   return gState->checked;
}

std::vector<std::string> SecretWatch::Unwiped() const {
   tInside = true;
   std::vector<std::string> unwiped;
   {
      standin::Hold hold(gLock);
      unwiped = gState->unwiped;
   }
   tInside = false;
   return unwiped;
}

bool SecretWatch::Possible() {
   if (!SECRET_WATCH_POSSIBLE) {
      return false;
   }
   // valgrind replaces free and operator new by their addresses; this program's own then never run.
   const size_t before = gFreesSeen.load();
   std::free(std::malloc(8));
   return AllocationWatch::Reaches() && gFreesSeen.load() != before;
}

} // namespace testsupport

#if SECRET_WATCH_POSSIBLE
// glibc's own free, which this program's free passes every block on to.
extern "C" void __libc_free(void *block);

// The whole block as the allocator holds it: a freed copy may hold the secret anywhere in it.
// Then the block is zeroed, so that the next owner of its bytes starts from zeros.
extern "C" void free(void *block) {
   testsupport::gFreesSeen.fetch_add(1, std::memory_order_relaxed);
   if (block != nullptr) {
      const size_t size = malloc_usable_size(block);
      testsupport::Check(block, size, __builtin_return_address(0), "free");
      explicit_bzero(block, size);
   }
   __libc_free(block);
}
#endif
