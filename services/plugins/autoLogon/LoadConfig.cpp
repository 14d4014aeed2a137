// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The image's load configuration, which the loader reads while it maps the image, before the
// entry point runs. Two of its fields matter here: SecurityCookie, the address of the stack guard
// (StackGuard.cpp), which the loader seeds; and Control Flow Guard's, whose tables and flags the
// linker computes and checks against this record. It is written in assembly because GuardFlags
// is a 32-bit field holding a linker-defined value, which C++ cannot initialise without code.
// The layout is the PE format's 64-bit record, 320 bytes, the same on x64 and ARM64.

// Control Flow Guard's call checks: until the loader installs its own, a check lets every
// call through.
#if defined(__x86_64__)
#define AUTOLOGON_GUARD_NOPS                                                                       \
   "   .text\n"                                                                                    \
   "GuardCheckNop:\n"                                                                              \
   "   ret\n"                                                                                      \
   "GuardDispatchNop:\n" /* the call's target is in rax */                                         \
   "   jmp *%rax\n"
#define AUTOLOGON_GUARD_DISPATCH "GuardDispatchNop"
#elif defined(__aarch64__)
#define AUTOLOGON_GUARD_NOPS                                                                       \
   "   .text\n"                                                                                    \
   "GuardCheckNop:\n"                                                                              \
   "   ret\n"
#define AUTOLOGON_GUARD_DISPATCH "0" /* ARM64 code checks, it does not dispatch */
#else
#error "no load configuration for this architecture"
#endif

__asm__(AUTOLOGON_GUARD_NOPS
        // Read-only once loaded: the loader alone writes the check it installs.
        "   .section .00cfg,\"dr\"\n"
        "   .p2align 3\n"
        "   .globl __guard_check_icall_fptr\n"
        "__guard_check_icall_fptr:\n"
        "   .quad GuardCheckNop\n"
        "   .globl __guard_dispatch_icall_fptr\n"
        "__guard_dispatch_icall_fptr:\n"
        "   .quad " AUTOLOGON_GUARD_DISPATCH "\n"

        "   .section .rdata,\"dr\"\n"
        "   .p2align 3\n"
        "   .globl _load_config_used\n"
        "_load_config_used:\n"
        "   .long 320\n"                         // Size
        "   .long 0\n"                           // TimeDateStamp
        "   .short 0, 0\n"                       // MajorVersion, MinorVersion
        "   .long 0, 0, 0\n"                     // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
        "   .quad 0, 0, 0, 0, 0, 0\n"            // DeCommit..., LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask
        "   .long 0\n"                           // ProcessHeapFlags
        "   .short 0, 0\n"                       // CSDVersion, DependentLoadFlags
        "   .quad 0\n"                           // EditList
        "   .quad __stack_chk_guard\n"           // SecurityCookie
        "   .quad 0, 0\n"                        // SEHandlerTable, SEHandlerCount (x86 only)
        "   .quad __guard_check_icall_fptr\n"    // GuardCFCheckFunctionPointer
        "   .quad __guard_dispatch_icall_fptr\n" // GuardCFDispatchFunctionPointer
        "   .quad __guard_fids_table\n"          // GuardCFFunctionTable
        "   .quad __guard_fids_count\n"          // GuardCFFunctionCount
        "   .long __guard_flags\n"               // GuardFlags
        "   .short 0, 0\n"                       // CodeIntegrity: Flags, Catalog
        "   .long 0, 0\n"                        // CodeIntegrity: CatalogOffset, Reserved
        "   .quad __guard_iat_table\n"           // GuardAddressTakenIatEntryTable
        "   .quad __guard_iat_count\n"           // GuardAddressTakenIatEntryCount
        "   .quad __guard_longjmp_table\n"       // GuardLongJumpTargetTable
        "   .quad __guard_longjmp_count\n"       // GuardLongJumpTargetCount
        "   .quad 0, 0, 0, 0\n"                  // DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine, ...FunctionPointer
        "   .long 0\n"                           // DynamicValueRelocTableOffset
        "   .short 0, 0\n"                       // DynamicValueRelocTableSection, Reserved2
        "   .quad 0\n"                           // GuardRFVerifyStackPointerFunctionPointer
        "   .long 0, 0\n"                        // HotPatchTableOffset, Reserved3
        "   .quad 0, 0\n"                        // EnclaveConfigurationPointer, VolatileMetadataPointer
        "   .quad __guard_eh_cont_table\n"       // GuardEHContinuationTable
        "   .quad __guard_eh_cont_count\n"       // GuardEHContinuationCount
        "   .quad 0, 0, 0, 0, 0\n"               // GuardXFG..., CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer
        "   .text\n");
