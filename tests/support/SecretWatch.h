// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Watches the blocks that the plug-in (and the host library, which frees the decoded request)
// hand back to the allocator while a password is in play, every byte of each: a block that
// still holds the password, in UTF-8 or UTF-16, or that begins with what a partial wipe leaves
// of it, was not wiped before it was freed. Natively only, and only where the program's own
// free and operator delete are in place (not under a sanitizer or valgrind, which bring their
// own).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class SecretWatch {
public:
   // Checks the blocks freed by code of the shared objects mapped at `modules`.
   SecretWatch(const std::string &password, std::vector<const void *> modules);
   ~SecretWatch();
   SecretWatch(const SecretWatch &) = delete;
   SecretWatch &operator=(const SecretWatch &) = delete;

   // How many blocks were checked, and which of them still held the password.
   size_t Checked() const;
   std::vector<std::string> Unwiped() const;

   static bool Possible();
};

// Called by the program's operator delete for every block it frees.
void CheckReleasedBlock(const void *block, size_t size, const void *caller);

} // namespace testsupport
