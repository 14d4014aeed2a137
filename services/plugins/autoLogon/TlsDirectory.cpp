// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The image's TLS directory, for the exception run-time's per-thread globals (a thread_local
// that is zero-initialised: LeanRuntime.cpp's with libstdc++, libc++abi's own with libc++).
// mingw-w64's own directory comes with TLS callbacks, start-up code that would run at load and at
// every thread's start under the loader lock; this one has none. The loader alone gives each
// thread its copy of the .tls data, and frees it when the thread ends. Written in assembly for the
// reason LoadConfig.cpp is: the directory holds addresses, which C++ cannot put in a 64-bit
// integer field without code.
__asm__(
    // The .tls data's bounds: the linker sorts the .tls$ sections of every object between them.
    "   .section .tls,\"dw\"\n"
    "   .globl _tls_start\n"
    "_tls_start:\n"
    "   .byte 0\n"
    "   .section .tls$ZZZ,\"dw\"\n"
    "   .globl _tls_end\n"
    "_tls_end:\n"
    "   .byte 0\n"

    // The slot the loader writes the image's TLS index into; compiled code reads it.
    "   .data\n"
    "   .p2align 2\n"
    "   .globl _tls_index\n"
    "_tls_index:\n"
    "   .long 0\n"

    "   .section .rdata,\"dr\"\n"
    "   .p2align 3\n"
    "NoTlsCallbacks:\n"
    "   .quad 0\n"
    "   .globl _tls_used\n"
    "_tls_used:\n"
    "   .quad _tls_start\n"     // StartAddressOfRawData
    "   .quad _tls_end\n"       // EndAddressOfRawData
    "   .quad _tls_index\n"     // AddressOfIndex
    "   .quad NoTlsCallbacks\n" // AddressOfCallBacks
    "   .long 0\n"              // SizeOfZeroFill
    "   .long 0\n"              // Characteristics: the linker sets the alignment
    "   .text\n");
