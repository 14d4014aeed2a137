#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Hardening audit of autoLogon.dll, read with pefile.

    audit.py [--machine x64|arm64] [--crt msvcrt|ucrt] [--halvik halvik.dll] [--signed] DLL

Prints one row per check (pass, FAIL or n/a with its reason) and exits 1 when an applicable
check fails.
"""
import argparse
import os
import re
import struct
import sys

try:
    import pefile
except ImportError:
    sys.exit("audit: needs Debian's python3-pefile for /usr/bin/python3 (tools/setup.sh release)")

import loadconfig

EXPORT = "HalvikOnLoad"
HOST_DLLS = ("kernel32.dll", "advapi32.dll", "halvik.dll", "libglib-2.0-0.dll")
FOUR_GIB = 1 << 32

SCN_EXECUTE = 0x20000000
SCN_WRITE = 0x80000000
SCN_SHARED = 0x10000000

# The stack-smash handler ends the process at once: on x64 mov ecx,
# FAST_FAIL_STACK_COOKIE_CHECK_FAILURE; int 0x29, on ARM64 mov w0 (or x0), 2; brk #0xf003. Its code
# is found through these bytes.
FAST_FAIL_STACK_COOKIE = {
    "x64": re.escape(bytes.fromhex("b902000000cd29")),
    "arm64": re.escape(bytes.fromhex("400080")) + b"[\x52\xd2]" + re.escape(bytes.fromhex("60003ed4")),
}
MACHINES = {"x64": ("IMAGE_FILE_MACHINE_AMD64", "PE32+ x86-64 DLL"),
            "arm64": ("IMAGE_FILE_MACHINE_ARM64", "PE32+ ARM64 DLL")}
# Imports that would seed the guard with the crypto API, loading a provider under the loader lock.
CRYPTO_SEEDS = ("CryptAcquireContextA", "CryptAcquireContextW", "CryptGenRandom", "BCryptGenRandom",
                "SystemFunction036")
IMAGE_DLLCHARACTERISTICS_GUARD_CF = 0x4000


def runtime_of(dll):
    """The C run-time a DLL name belongs to, or None: the UCRT's sets and its base are one."""
    name = dll.lower()
    if name == "ucrtbase.dll" or name.startswith("api-ms-win-crt-"):
        return "ucrt"
    if re.fullmatch(r"msvcr[0-9a-z]*\.dll", name):
        return name[:-len(".dll")]
    return None


def imports_of(pe):
    """{dll name as written: [function names]}, ordinals as #N."""
    table = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = [i.name.decode() if i.name else "#%d" % i.ordinal for i in entry.imports]
        table.setdefault(entry.dll.decode(), []).extend(names)
    return table


def dll_importing(imports, function):
    return next((dll for dll, names in imports.items() if function in names), None)


def flag_check(pe, flag):
    value = pe.OPTIONAL_HEADER.DllCharacteristics
    bit = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_" + flag]
    return bool(value & bit), "DllCharacteristics 0x%04x %s 0x%04x" % (value, "has" if value & bit else "lacks",
                                                                         bit)


class Audit:
    def __init__(self):
        self.rows = []

    def check(self, name, ok, detail):
        self.rows.append((name, "pass" if ok else "FAIL", detail))

    def not_applicable(self, name, reason):
        self.rows.append((name, "n/a", reason))

    def failed(self):
        return [row for row in self.rows if row[1] == "FAIL"]

    def print(self):
        width = max(len(name) for name, _, _ in self.rows)
        for name, result, detail in [("check", "result", "detail")] + self.rows:
            print("%-*s  %-6s  %s" % (width, name, result, detail))


def image_checks(audit, pe, target):
    machine, magic = pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Magic
    is_dll = pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]
    wanted, row = MACHINES[target]
    ours = machine == pefile.MACHINE_TYPE[wanted]
    audit.check(row, ours and magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS and is_dll,
                "machine 0x%04x, magic 0x%03x, %s" % (machine, magic, "DLL" if is_dll else "not a DLL"))
    for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
        audit.check(flag, *flag_check(pe, flag))

    relocs = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    stripped = pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]
    audit.check("relocations", relocs.Size > 0 and not stripped, "base relocation directory %d bytes, "
                "RELOCS_STRIPPED %s" % (relocs.Size, "set" if stripped else "clear"))
    base = pe.OPTIONAL_HEADER.ImageBase
    audit.check("image base above 4 GiB", base >= FOUR_GIB, "0x%x" % base)

    def flagged(mask):
        return [s.Name.rstrip(b"\0").decode(errors="replace")
                for s in pe.sections if s.Characteristics & mask == mask]

    none = "none of %d sections" % len(pe.sections)
    wx, shared = flagged(SCN_WRITE | SCN_EXECUTE), flagged(SCN_WRITE | SCN_SHARED)
    audit.check("no writable+executable section", not wx, ", ".join(wx) or none)
    audit.check("no shared writable section", not shared, ", ".join(shared) or none)


def export_checks(audit, pe):
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports is None:
        audit.check("exports", False, "no export directory")
        return
    symbols = [(s.ordinal, s.name.decode() if s.name else None, s.forwarder) for s in exports.symbols]
    listed = ", ".join("%s @%d" % (name or "(no name)", ordinal) for ordinal, name, _ in symbols) or "none"
    ok = (exports.struct.Base == 1 and exports.struct.NumberOfFunctions == 1 and exports.struct.NumberOfNames == 1
          and symbols == [(1, EXPORT, None)])
    audit.check("exports", ok, "%s, ordinal base %d%s" % (listed, exports.struct.Base,
                                                          "" if ok else "; wanted %s @1 alone, from base 1" % EXPORT))


def import_checks(audit, imports, crt):
    lower = {dll.lower(): names for dll, names in imports.items()}
    extra = [dll for dll in imports if dll.lower() not in HOST_DLLS and runtime_of(dll) != crt]
    allowed = "kernel32, advapi32, halvik, libglib-2.0-0 and the %s run-time" % crt
    audit.check("imports: allowed DLLs only", not extra, "also " + ", ".join(extra) if extra else allowed)
    audit.check("imports: halvik.dll", "halvik.dll" in lower, "present" if "halvik.dll" in lower else "absent")
    dtlc = "DisableThreadLibraryCalls" in lower.get("kernel32.dll", [])
    audit.check("imports: DisableThreadLibraryCalls", dtlc,
                "from kernel32.dll" if dtlc else "not imported from kernel32.dll")

    runtimes = [dll for dll in imports if runtime_of(dll)]
    wrong = [dll for dll in runtimes if runtime_of(dll) != crt]
    if not runtimes:
        detail = "no C run-time imported"
    elif wrong:
        detail = "imports %s, not the %s run-time" % (", ".join(wrong), crt)
    else:
        detail = ", ".join(runtimes)
    audit.check("C run-time: %s" % crt, bool(runtimes) and not wrong, detail)


def shared_runtime_check(audit, imports, peer_path, option):
    """What the peer allocates the plug-in frees: both must come from one run-time's heap."""
    if not peer_path:
        audit.not_applicable("run-time shared with %s" % option[2:], "no %s given" % option)
        return
    peer_name = os.path.basename(peer_path)
    try:
        pe = pefile.PE(peer_path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        peer = dll_importing(imports_of(pe), "malloc")
    except (OSError, pefile.PEFormatError) as error:
        audit.check("run-time shared with %s" % peer_name, False, "cannot read it: %s" % error)
        return
    ours = dll_importing(imports, "free")
    if ours is None or peer is None:
        audit.check("run-time shared with %s" % peer_name, False, "plug-in imports %s; %s imports %s" % (
            "free from " + ours if ours else "no free", peer_name, "malloc from " + peer if peer else "no malloc"))
        return
    ok = runtime_of(ours) == runtime_of(peer) and runtime_of(ours) is not None
    detail = "plug-in free: %s (%s); %s malloc: %s (%s)" % (ours, runtime_of(ours), peer_name, peer, runtime_of(peer))
    if not ok:
        detail = "the plug-in frees with %s what %s allocates with %s: %s" % (ours, peer_name, peer, detail)
    audit.check("run-time shared with %s" % peer_name, ok, detail)


def rip_relative(code, base, target, opcode):
    """RVAs of 64-bit `opcode reg, [rip+disp32]` instructions (0x8b mov, 0x8d lea) in code (at RVA
    base) that point at target."""
    pattern = b"[\x48\x4c]" + re.escape(bytes([opcode])) + b"[\x05\x0d\x15\x1d\x25\x2d\x35\x3d]"
    for match in re.finditer(pattern, code):
        at = match.start()
        if at + 7 <= len(code) and base + at + 7 + struct.unpack_from("<i", code, at + 3)[0] == target:
            yield base + at


def guarded_returns(code, base, handler):
    """Canary checks: a `call handler` that a failed comparison reaches, either by falling through
    a `je` over it or as the target of a `jne` to an out-of-line block (clang's form)."""
    branch_targets = set()
    for match in re.finditer(rb"\x75|\x0f\x85", code):
        at, short = match.start(), len(match.group()) == 1
        size = 2 if short else 6
        if at + size <= len(code):
            displacement = struct.unpack_from("<b" if short else "<i", code, at + size - (1 if short else 4))[0]
            branch_targets.add(at + size + displacement)
    count = 0
    for match in re.finditer(rb"\xe8", code):
        at = match.start()
        if at + 5 > len(code) or base + at + 5 + struct.unpack_from("<i", code, at + 1)[0] != handler:
            continue
        if (at >= 2 and code[at - 2] == 0x74) or (at >= 6 and code[at - 6:at - 4] == b"\x0f\x84") \
                or at in branch_targets:
            count += 1
    return count


def arm64_words(code, base):
    """(RVA, instruction) of each ARM64 instruction in code at RVA base."""
    for at in range(0, len(code) - 3, 4):
        yield base + at, struct.unpack_from("<I", code, at)[0]


def signed(value, bits):
    return value - (1 << bits) if value & (1 << (bits - 1)) else value


def adrp_loads(code, base, target):
    """RVAs of ARM64 `adrp xN, page; ldr xM, [xN, #offset]` pairs in code that read target."""
    words = list(arm64_words(code, base))
    for (at, adrp), (_, ldr) in zip(words, words[1:]):
        if adrp & 0x9f000000 != 0x90000000 or ldr & 0xffc00000 != 0xf9400000:
            continue
        if (ldr >> 5) & 0x1f != adrp & 0x1f:
            continue
        page = signed(((adrp >> 5) & 0x7ffff) << 2 | (adrp >> 29) & 3, 21) << 12
        if (at & ~0xfff) + page + ((ldr >> 10) & 0xfff) * 8 == target:
            yield at


def arm64_guarded_returns(code, base, handler):
    """Canary checks: a `bl handler` that a failed comparison reaches, either by falling through a
    `b.eq` over it or as the target of a `b.ne` to an out-of-line block (clang's form)."""
    words = list(arm64_words(code, base))
    branch_targets = {at + signed((word >> 5) & 0x7ffff, 19) * 4 for at, word in words
                      if word & 0xff00001f == 0x54000001}
    count = 0
    for index, (at, word) in enumerate(words):
        if word & 0xfc000000 != 0x94000000 or at + signed(word & 0x3ffffff, 26) * 4 != handler:
            continue
        before = words[index - 1][1] if index else 0
        if at in branch_targets or before & 0xff00001f == 0x54000000:
            count += 1
    return count


def function_containing(pe, rva):
    return next((f.struct.BeginAddress for f in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])
                 if f.struct.BeginAddress <= rva < f.struct.EndAddress), None)


def stack_protector_check(audit, pe, imports, config, target):
    """The canary checks compare the guard with the load configuration's security cookie, which
    the loader seeds, and a failed one calls a handler that fails fast."""
    name = "stack protector"
    ssp = [dll for dll in imports if dll.lower().startswith("libssp")]
    if ssp:
        audit.check(name, False, "the guard comes from %s, a run-time DLL of its own" % ", ".join(ssp))
        return
    seeds = sorted(f for names in imports.values() for f in names if f in CRYPTO_SEEDS)
    if seeds:
        audit.check(name, False, "the guard is seeded through the crypto API (%s)" % ", ".join(seeds))
        return
    cookie_va = loadconfig.field(config, "SecurityCookie")
    if not cookie_va:
        audit.check(name, False, "no load configuration with a security cookie: nothing seeds the guard")
        return
    cookie = cookie_va - pe.OPTIONAL_HEADER.ImageBase
    section = pe.get_section_by_rva(cookie)
    if section is None or section.Characteristics & (SCN_WRITE | SCN_EXECUTE) != SCN_WRITE:
        audit.check(name, False, "the security cookie at RVA 0x%x is not in a writable data section" % cookie)
        return
    value = pe.get_qword_at_rva(cookie)
    if value != loadconfig.DEFAULT_COOKIE_64:
        audit.check(name, False, "the security cookie holds 0x%x, not the default 0x%x that the loader "
                    "replaces" % (value, loadconfig.DEFAULT_COOKIE_64))
        return
    code = [s for s in pe.sections if s.Characteristics & SCN_EXECUTE]
    fails = [s.VirtualAddress + m.start() for s in code for m in re.finditer(FAST_FAIL_STACK_COOKIE[target],
                                                                          s.get_data())
             if target == "x64" or m.start() % 4 == 0]
    # A leaf handler has no unwind entry: then the sequence is where it starts.
    handler = next((function_containing(pe, rva) or rva for rva in fails), None)
    if handler is None:
        audit.check(name, False, "no function fails fast with FAST_FAIL_STACK_COOKIE_CHECK_FAILURE "
                    "(built without -fstack-protector-strong?)")
        return
    returns = guarded_returns if target == "x64" else arm64_guarded_returns
    guarded = sum(returns(s.get_data(), s.VirtualAddress, handler) for s in code)
    # The code reads the guard directly or through a read-only pointer to it (the compiler's
    # .refptr for data it does not know to be the image's own).
    pointers = [cookie] + [s.VirtualAddress + at for s in pe.sections
                           if not s.Characteristics & (SCN_WRITE | SCN_EXECUTE)
                           for at in range(0, len(s.get_data()) - 7, 8)
                           if struct.unpack_from("<Q", s.get_data(), at)[0] == cookie_va]
    if target == "x64":
        reads = sum(1 for s in code for at in pointers for _ in rip_relative(s.get_data(), s.VirtualAddress, at, 0x8b))
    else:
        reads = sum(1 for s in code for at in pointers for _ in adrp_loads(s.get_data(), s.VirtualAddress, at))
    audit.check(name, guarded > 0 and reads > 0,
                "%d canary checks call the fail-fast handler at RVA 0x%x; %d loads of the guard read the "
                "security cookie at RVA 0x%x, which the loader seeds" % (guarded, handler, reads, cookie))


def control_flow_guard_check(audit, pe, config, target):
    """Marked CF-instrumented, with a function table of the image's own code that holds the export;
    the check and dispatch pointers, until the loader replaces them, point at code of the image. On
    ARM64 the code calls the check function before each indirect call and never dispatches: the
    dispatch pointer's slot holds 0."""
    name = "Control Flow Guard"
    characteristics = pe.OPTIONAL_HEADER.DllCharacteristics
    flags = loadconfig.field(config, "GuardFlags")
    wanted = loadconfig.GUARD_CF_INSTRUMENTED | loadconfig.GUARD_CF_FUNCTION_TABLE_PRESENT
    problems = []
    if not characteristics & IMAGE_DLLCHARACTERISTICS_GUARD_CF:
        problems.append("DllCharacteristics 0x%04x lacks GUARD_CF" % characteristics)
    if flags & wanted != wanted:
        problems.append("GuardFlags 0x%x lack CF_INSTRUMENTED and CF_FUNCTION_TABLE_PRESENT" % flags)
    table = loadconfig.guard_functions(pe, config)

    def in_code(rva):
        section = pe.get_section_by_rva(rva)
        return section is not None and section.Characteristics & SCN_EXECUTE

    if not table:
        problems.append("no function table")
    elif table != sorted(set(table)) or not all(in_code(rva) for rva in table):
        problems.append("the function table is not a sorted list of code addresses")
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    export = next((s.address for s in exports.symbols if s.name == EXPORT.encode()), None) if exports else None
    if export is not None and export not in table:
        problems.append("%s at RVA 0x%x is not in the function table" % (EXPORT, export))
    base = pe.OPTIONAL_HEADER.ImageBase
    for pointer in ("GuardCFCheckFunctionPointer", "GuardCFDispatchFunctionPointer"):
        at = loadconfig.field(config, pointer)
        held = pe.get_qword_at_rva(at - base) if at else 0
        if target == "arm64" and pointer == "GuardCFDispatchFunctionPointer":
            if not at or held != 0:
                problems.append("%s is not a slot holding 0" % pointer)
        elif not held or not in_code(held - base):
            problems.append("%s does not point at code of the image" % pointer)
    audit.check(name, not problems, "; ".join(problems) or "GUARD_CF, GuardFlags 0x%x, %d functions in the table, "
                "%s among them" % (flags, len(table), EXPORT))


def signature_check(audit, pe, data, required):
    name = "Authenticode signature"
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    offset, size = directory.VirtualAddress, directory.Size  # a file offset, not an RVA
    if not offset and not size:
        if required:
            audit.check(name, False, "no security directory")
        else:
            audit.not_applicable(name, "not signed (unsigned build)")
        return
    problems = []
    if offset + size != len(data):
        problems.append("the certificate table ends at %d, the file at %d" % (offset + size, len(data)))
    if size < 8 or offset + 8 > len(data):
        problems.append("no room for a WIN_CERTIFICATE (%d bytes)" % size)
    else:
        length, revision, kind = struct.unpack_from("<IHH", data, offset)
        if revision != 0x0200:
            problems.append("revision 0x%04x, not 0x0200" % revision)
        if kind != 0x0002:
            problems.append("type 0x%04x, not PKCS_SIGNED_DATA" % kind)
        if not 8 < length <= size:
            problems.append("length %d in a %d-byte table" % (length, size))
    audit.check(name, not problems,
                "; ".join(problems) or "WIN_CERTIFICATE PKCS_SIGNED_DATA, %d bytes at the end of the file" % size)


def not_applicable_rows(audit, target):
    if target == "arm64":
        audit.not_applicable("SafeSEH", "x86 only: ARM64 unwinds from the exception table (.pdata)")
        audit.not_applicable("CET shadow stack", "x86 and x64 only")
        return
    audit.not_applicable("SafeSEH", "x86 only: x64 unwinds from the exception table (.pdata)")
    audit.not_applicable("CET shadow stack", "not marked (lld's -cetcompat): libgcc's unwinder under a shadow "
                         "stack cannot be tried here, neither Wine nor this CPU enforces one")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dll")
    parser.add_argument("--machine", choices=sorted(MACHINES), default="x64")
    parser.add_argument("--crt", choices=("msvcrt", "ucrt"), default="msvcrt")
    parser.add_argument("--halvik", help="halvik.dll, whose allocations the plug-in frees")
    parser.add_argument("--signed", action="store_true", help="require an Authenticode signature")
    args = parser.parse_args()

    with open(args.dll, "rb") as f:
        data = f.read()
    audit = Audit()
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError as error:
        audit.check(MACHINES[args.machine][1], False, str(error))
        audit.print()
        return 1
    imports = imports_of(pe)
    image_checks(audit, pe, args.machine)
    export_checks(audit, pe)
    import_checks(audit, imports, args.crt)
    shared_runtime_check(audit, imports, args.halvik, "--halvik")
    config = loadconfig.load_config(pe)
    stack_protector_check(audit, pe, imports, config, args.machine)
    control_flow_guard_check(audit, pe, config, args.machine)
    signature_check(audit, pe, data, args.signed)
    not_applicable_rows(audit, args.machine)

    audit.print()
    print("%s: %d bytes, imports %s" % (os.path.basename(args.dll), len(data), ", ".join(
        "%s (%d)" % (dll, len(names)) for dll, names in imports.items())))
    failed = audit.failed()
    print("audit: " + ("FAIL: " + ", ".join(name for name, _, _ in failed) if failed
                       else "every applicable check passes"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
