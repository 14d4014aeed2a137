// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// GoogleTest's Notification uses std::mutex, which mingw-w64's win32 thread model lacks. This
// header is force-included before GoogleTest's own in Windows builds and gives it a Notification
// on a Win32 event instead.
#pragma once

#if defined(_WIN32) && defined(__cplusplus)
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
   Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
   ~Notification() { CloseHandle(event_); }
   Notification(const Notification &) = delete;
   Notification &operator=(const Notification &) = delete;

   void Notify() { SetEvent(event_); }
   void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
   HANDLE event_;
};

} // namespace internal
} // namespace testing
#endif
