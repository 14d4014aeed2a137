// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The stack guard that -fstack-protector-strong compares, and what a smashed frame does. The
// guard is the image's security cookie (LoadConfig.cpp): the loader replaces its default with a
// value of its own while it maps the image, before the entry point or any guarded function runs,
// so nothing at load seeds it and no library is loaded for it.
#include <cstdint>

extern "C" {

// The 64-bit default that the loader recognises and replaces.
uintptr_t __stack_chk_guard = 0x00002B992DDFA232;

// The frame is corrupt: nothing that unwinds through it or runs a handler can be trusted, so the
// process ends at once with STATUS_STACK_BUFFER_OVERRUN.
[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail() {
   constexpr unsigned kStackCookieCheckFailure = 2; // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
#if defined(__x86_64__)
   __asm__ volatile("int $0x29" : : "c"(kStackCookieCheckFailure) : "memory");
#elif defined(__aarch64__)
   register unsigned code __asm__("x0") = kStackCookieCheckFailure;
   __asm__ volatile("brk #0xf003" : : "r"(code) : "memory");
#else
#error "no fast-fail instruction for this architecture"
#endif
   __builtin_unreachable();
}

} // extern "C"
