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
#define AUTOLOGON_GUARD_NOPS                                                                                 \
   "   .text\n"                                                                                              \
   "GuardCheckNop:\n"                                                                                        \
   "   ret\n"                                                                                                \
   "GuardDispatchNop:\n" /* the call's target is in rax */                                                   \
   "   jmp *%rax\n"
#define AUTOLOGON_GUARD_DISPATCH "GuardDispatchNop"
#elif defined(__aarch64__)
#define AUTOLOGON_GUARD_NOPS                                                                                 \
   "   .text\n"                                                                                              \
   "GuardCheckNop:\n"                                                                                        \
   "   ret\n"
#define AUTOLOGON_GUARD_DISPATCH "0" /* ARM64 code checks, it does not dispatch */
#else
#error "no load configuration for this architecture"
#endif

__asm__(
    AUTOLOGON_GUARD_NOPS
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
    "   .long 320 /* Size */\n"
    "   .long 0 /* TimeDateStamp */\n"
    "   .short 0, 0 /* MajorVersion, MinorVersion */\n"
    "   .long 0, 0, 0 /* GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout */\n"
    "   .quad 0, 0, 0, 0, 0, 0 /* DeCommit..., LockPrefixTable, MaximumAllocationSize, "
    "VirtualMemoryThreshold, ProcessAffinityMask */\n"
    "   .long 0 /* ProcessHeapFlags */\n"
    "   .short 0, 0 /* CSDVersion, DependentLoadFlags */\n"
    "   .quad 0 /* EditList */\n"
    "   .quad __stack_chk_guard /* SecurityCookie */\n"
    "   .quad 0, 0 /* SEHandlerTable, SEHandlerCount (x86 only) */\n"
    "   .quad __guard_check_icall_fptr /* GuardCFCheckFunctionPointer */\n"
    "   .quad __guard_dispatch_icall_fptr /* GuardCFDispatchFunctionPointer */\n"
    "   .quad __guard_fids_table /* GuardCFFunctionTable */\n"
    "   .quad __guard_fids_count /* GuardCFFunctionCount */\n"
    "   .long __guard_flags /* GuardFlags */\n"
    "   .short 0, 0 /* CodeIntegrity: Flags, Catalog */\n"
    "   .long 0, 0 /* CodeIntegrity: CatalogOffset, Reserved */\n"
    "   .quad __guard_iat_table /* GuardAddressTakenIatEntryTable */\n"
    "   .quad __guard_iat_count /* GuardAddressTakenIatEntryCount */\n"
    "   .quad __guard_longjmp_table /* GuardLongJumpTargetTable */\n"
    "   .quad __guard_longjmp_count /* GuardLongJumpTargetCount */\n"
    "   .quad 0, 0, 0, 0 /* DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine, "
    "...FunctionPointer */\n"
    "   .long 0 /* DynamicValueRelocTableOffset */\n"
    "   .short 0, 0 /* DynamicValueRelocTableSection, Reserved2 */\n"
    "   .quad 0 /* GuardRFVerifyStackPointerFunctionPointer */\n"
    "   .long 0, 0 /* HotPatchTableOffset, Reserved3 */\n"
    "   .quad 0, 0 /* EnclaveConfigurationPointer, VolatileMetadataPointer */\n"
    "   .quad __guard_eh_cont_table /* GuardEHContinuationTable */\n"
    "   .quad __guard_eh_cont_count /* GuardEHContinuationCount */\n"
    "   .quad 0, 0, 0, 0, 0 /* GuardXFG..., CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer */\n"
    "   .text\n");
