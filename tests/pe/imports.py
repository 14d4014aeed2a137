#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""autoLogon.dll's import table held against the table below: each row a DLL, a function and
what calls it, the plug-in's code or a part of the run-time linked around it. An import without
a row fails, and so does a row that nothing imports any more: the table says exactly what the
DLL reaches outside itself.

    imports.py --crt msvcrt|ucrt [--cxx-runtime libstdc++|libc++] DLL
"""
import argparse
import sys

try:
    import pefile
except ImportError:
    sys.exit("imports: needs Debian's python3-pefile for /usr/bin/python3 (tools/setup.sh release)")

# A C run-time row names the UCRT's API set; with msvcrt, msvcrt.dll exports them all.
CRT = "crt:"
ROWS = [
    # The registry and the LSA policy.
    ("advapi32.dll", "RegOpenKeyExW", "RegistryKey.cpp: opens the Winlogon key"),
    ("advapi32.dll", "RegQueryValueExW", "RegistryKey.cpp: reads a value (query)"),
    ("advapi32.dll", "RegSetValueExW", "RegistryKey.cpp: writes a value (set, clear)"),
    ("advapi32.dll", "RegDeleteValueW", "RegistryKey.cpp: deletes a value (set)"),
    ("advapi32.dll", "RegCloseKey", "RegistryKey.cpp: the key's owner closes it"),
    ("advapi32.dll", "LsaOpenPolicy", "AutologonLsa.cpp: opens the local policy (set, clear)"),
    ("advapi32.dll", "LsaStorePrivateData", "AutologonLsa.cpp: stores or removes DefaultPassword"),
    ("advapi32.dll", "LsaClose", "AutologonLsa.h: HandleGuard closes the policy"),
    # The load.
    ("kernel32.dll", "DisableThreadLibraryCalls", "DllMain.cpp: the entry point, at attach"),
    # The C run-time.
    (CRT + "api-ms-win-crt-heap-l1-1-0.dll", "free", "operator delete; the host library's texts (AutologonSet.cpp, AutologonQuery.cpp)"),
    (CRT + "api-ms-win-crt-private-l1-1-0.dll", "memcpy", "the plug-in's string copies"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "strlen", "the plug-in's narrow texts"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "wcslen", "the plug-in's wide texts"),
    # The host library and GLib.
    ("halvik.dll", "Debug", "the handlers' and HalvikOnLoad's failure lines"),
    ("halvik.dll", "Log", "RegistryKey.cpp: a registry call's failure"),
    ("halvik.dll", "RpcChannel_SetRetVals", "AutologonReply.cpp: every reply"),
    ("halvik.dll", "Halvik_WrapArray", "AutologonPlugin.cpp: the registration tables, the capability"),
    ("halvik.dll", "Unicode_GetAllocBytes", "HostText.h: user name and password to UTF-16 (set)"),
    ("halvik.dll", "Unicode_AllocWithLength", "HostText.h: the user name to UTF-8 (query)"),
    ("halvik.dll", "DynXdr_Create", "AutologonReply.cpp: an encoded reply"),
    ("halvik.dll", "DynXdr_Get", "AutologonReply.cpp: an encoded reply"),
    ("halvik.dll", "DynXdr_Destroy", "AutologonReply.cpp: an encoded reply"),
    ("halvik.dll", "xdrmem_create", "AutologonSetRequestDecoder.cpp: the request's bytes"),
    ("halvik.dll", "xdr_free", "AutologonSetRequestDecoder.cpp: a decoded request"),
    ("halvik.dll", "xdr_enum", "AutologonMessages.cpp: the messages' routines"),
    ("halvik.dll", "xdr_bool", "AutologonMessages.cpp: the messages' routines"),
    ("halvik.dll", "xdr_string", "AutologonMessages.cpp: the messages' routines"),
    ("halvik.dll", "xdr_pointer", "AutologonMessages.cpp: the messages' routines"),
    ("libglib-2.0-0.dll", "g_array_free", "AutologonPlugin.cpp: a registration table that cannot be completed"),
]

# What the C++ run-time linked around the plug-in's code reaches: libstdc++ and libgcc (x64),
# or LLVM's libc++, libc++abi and libunwind (ARM64).
RUNTIME_ROWS = {"libstdc++": [
    # libgcc's SEH unwinder (unwind-seh.o): a throw and its unwinding, for std::bad_alloc.
    ("kernel32.dll", "RaiseException", "unwind-seh.o: raises a C++ exception"),
    ("kernel32.dll", "RtlCaptureContext", "unwind-seh.o: the thrower's context"),
    ("kernel32.dll", "RtlLookupFunctionEntry", "unwind-seh.o: walks frames by .pdata"),
    ("kernel32.dll", "RtlVirtualUnwind", "unwind-seh.o: walks frames by .pdata"),
    ("kernel32.dll", "RtlUnwindEx", "unwind-seh.o: unwinds to the catch"),
    (CRT + "api-ms-win-crt-heap-l1-1-0.dll", "malloc", "operator new (new_op.o), the exception allocator (LeanRuntime.cpp)"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "memset", "the exception allocator; zeroed records"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "strcmp", "std::type_info's comparison (tinfo.o), in a catch"),
    (CRT + "api-ms-win-crt-runtime-l1-1-0.dll", "abort", "std::terminate; LeanRuntime.cpp's handlers"),
], "libc++": [
    # libunwind's SEH unwinder (Unwind-seh.cpp): a throw and its unwinding, for std::bad_alloc.
    # Windows' dispatcher walks the frames of a throw; _Unwind_Resume walks them itself only in
    # a forced unwind (unwind_phase2_forced), which nothing in the DLL starts.
    ("kernel32.dll", "RaiseException", "Unwind-seh.cpp: raises a C++ exception"),
    ("kernel32.dll", "RtlLookupFunctionEntry", "Unwind-seh.cpp: a frame's .pdata entry, for the personality"),
    ("kernel32.dll", "RtlUnwindEx", "Unwind-seh.cpp: unwinds to the catch"),
    ("kernel32.dll", "RtlCaptureContext", "Unwind-seh.cpp: a forced unwind's starting context"),
    ("kernel32.dll", "RtlVirtualUnwind", "Unwind-seh.cpp: a forced unwind steps a frame by .pdata"),
    ("kernel32.dll", "RtlRestoreContext", "Unwind-seh.cpp: a forced unwind resumes in a landing pad"),
    # libc++'s mutex (thread_win32.cpp), which libc++abi's exception reserve takes.
    ("kernel32.dll", "AcquireSRWLockExclusive", "fallback_malloc.cpp: the reserve's lock"),
    ("kernel32.dll", "ReleaseSRWLockExclusive", "fallback_malloc.cpp: the reserve's lock"),
    (CRT + "api-ms-win-crt-heap-l1-1-0.dll", "malloc", "operator new (stdlib_new_delete.cpp)"),
    (CRT + "api-ms-win-crt-heap-l1-1-0.dll", "_aligned_malloc", "cxa_exception.cpp: a thrown object, before its reserve"),
    (CRT + "api-ms-win-crt-heap-l1-1-0.dll", "_aligned_free", "cxa_exception.cpp: a caught object's end"),
    (CRT + "api-ms-win-crt-private-l1-1-0.dll", "memmove", "libc++'s basic_string: char_traits::move"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "memset", "cxa_exception.cpp: a thrown object's header; zeroed records"),
    (CRT + "api-ms-win-crt-string-l1-1-0.dll", "strcmp", "std::type_info's comparison (private_typeinfo.cpp), in a catch"),
    # libunwind's fatal errors (_LIBUNWIND_ABORT) abort without their text: no stdio.
    (CRT + "api-ms-win-crt-runtime-l1-1-0.dll", "abort", "std::terminate; SilentAbort.cpp; Unwind-seh.cpp's fatal errors; cxa_personality.cpp: an unknown pointer encoding"),
]}


def expected(crt, cxx_runtime):
    """{(dll, function): caller} for the run-times' build."""
    rows = {}
    for dll, function, caller in ROWS + RUNTIME_ROWS[cxx_runtime]:
        if dll.startswith(CRT):
            dll = "msvcrt.dll" if crt == "msvcrt" else dll[len(CRT):]
        rows[(dll, function)] = caller
    return rows


def imported(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return {(entry.dll.decode().lower(), i.name.decode() if i.name else "#%d" % i.ordinal)
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) for i in entry.imports}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dll")
    parser.add_argument("--crt", choices=("msvcrt", "ucrt"), required=True)
    parser.add_argument("--cxx-runtime", choices=sorted(RUNTIME_ROWS), default="libstdc++")
    args = parser.parse_args()

    rows = expected(args.crt, args.cxx_runtime)
    imports = imported(args.dll)
    for dll, function in sorted(imports & rows.keys()):
        print("%-34s %-26s %s" % (dll, function, rows[(dll, function)]))
    extra, stale = sorted(imports - rows.keys()), sorted(rows.keys() - imports)
    for dll, function in extra:
        print("FAIL  imported, with no row saying what calls it: %s!%s" % (dll, function))
    for dll, function in stale:
        print("FAIL  a row that nothing imports (remove it): %s!%s" % (dll, function))
    print("imports: %d functions, %s" % (len(imports), "FAIL" if extra or stale else "each in its row"))
    return 1 if extra or stale else 0


if __name__ == "__main__":
    sys.exit(main())
