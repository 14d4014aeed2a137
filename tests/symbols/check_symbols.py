#!/usr/bin/env python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What a Windows debugger reads of autoLogon.dll through dbghelp, under Wine, held against the
plug-in's sources: each address resolves to the function it was taken from, at the offset asked,
in that function's source file, at a line from its definition to its closing brace.

  check_symbols.py dbghelp OPTIONS      4 bytes into the export and into each handler
  check_symbols.py crash-dump OPTIONS --crash-host EXE --dump FILE [--dump-lacks-codeview]
                                        the set handler crashes on a request it cannot read;
                                        the minidump's fault and frames, read back

OPTIONS: --source DIR --emulator WINE_RUN --plugin DLL --symbols EXE (autologon_symbols).
"""
import argparse
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

import pefile

PLUGIN_SOURCES = "services/plugins/autoLogon"
# Where the symbols program takes each address from, and the function it must resolve to.
ASKED = {
    "HalvikOnLoad": "HalvikOnLoad",  # the export
    "ghi.guest.autologon.requirements": "AutologonGetRequirements",
    "ghi.guest.autologon.set": "AutologonSet",
    "ghi.guest.autologon.query": "AutologonQuery",
    "ghi.guest.autologon.clear": "AutologonClear",
    "hvk_capabilities": "AutologonCapabilities",
}
EXIT_DUMPED = 3
ACCESS_VIOLATION = 0xC0000005
SYMBOL = re.compile(r"(?P<name>.+)\+0x(?P<displacement>[0-9a-f]+) at (?P<file>.+):(?P<line>\d+)")
# Wine 8's dbghelp, reading lld's PDB, frees one block of its own module pool into the process
# heap (msc.c, pdb_process_internal). No code of the plug-in runs while the symbols load, so
# between the program's markers this one line is noted, not passed on as a heap warning.
DBGHELP_OWN_FREE = re.compile(
    r"[0-9a-f]{4}:warn:heap:unsafe_block_from_ptr heap [0-9A-F]+, block [0-9A-F]+: mismatching heap")

MODULE_LIST_STREAM = 4
MINIDUMP_MODULE = struct.Struct("<QIIII52xII8x16x")  # base, size, checksum, stamp, name; CvRecord

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(command, cwd):
    print("$ " + " ".join(command))
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    sys.stdout.write(result.stdout)
    loading = False
    for line in result.stderr.splitlines():
        if line.startswith("dbghelp: "):
            loading = line.startswith("dbghelp: loading")
        if loading and DBGHELP_OWN_FREE.fullmatch(line):
            print("note: Wine's dbghelp freed a block of its own into another heap")
        else:
            print(line)
    return result


def definition(source, function):
    """The function's file, relative to the source root, and the lines from its definition to its
    closing brace: the one definition that starts a line in the plug-in's sources."""
    head = re.compile(r"\S.*[\s*&]%s\(" % re.escape(function))
    found = []
    for path in sorted((source / PLUGIN_SOURCES).glob("*.cpp")):
        lines = path.read_text().splitlines()
        for start, text in enumerate(lines):
            if head.match(text):
                end = next(i for i in range(start, len(lines)) if lines[i].endswith(("{", ";")))
                if lines[end].endswith("{"):
                    found.append((path.relative_to(source).as_posix(), start + 1, lines.index("}", end) + 1))
    return found[0] if len(found) == 1 else None


def check_symbol(options, what, text, function, displacement=None):
    """dbghelp names a PDB's relative source file as the PDB does; Wine's takes the name for a
    path from the process's working folder and puts that folder's DOS path before it."""
    symbol = SYMBOL.fullmatch(text)
    if not check(symbol is not None, "%s resolves to a function and a line: %s" % (what, text)):
        return
    check(symbol["name"] == function, "%s is %s: %s" % (what, function, symbol["name"]))
    if displacement is not None:
        check(int(symbol["displacement"], 16) == displacement,
              "%s is 0x%x into it: 0x%s" % (what, displacement, symbol["displacement"]))
    body = definition(options.source, function)
    if not check(body is not None, "%s is defined once in %s" % (function, PLUGIN_SOURCES)):
        return
    file, first, last = body
    relative = file.replace("/", "\\")
    check(symbol["file"] in (relative, "Z:%s\\%s" % (options.cwd.replace("/", "\\"), relative)),
          "%s is in %s: %s" % (what, relative, symbol["file"]))
    check(first <= int(symbol["line"]) <= last, "%s is at line %s, in %s's body, lines %d to %d"
          % (what, symbol["line"], function, first, last))


def check_module(output):
    module = re.search(r"^symbols (\S+) pdb (.*) lines (\d+)$", output, re.M)
    if check(module is not None, "dbghelp loaded the plug-in's symbols"):
        check(module[1] == "SymPdb", "they come from a PDB: %s" % module[1])
        pdb = re.split(r"[\\/]", module[2])[-1]
        check(pdb == "autoLogon.pdb", "the PDB is autoLogon.pdb: %s" % module[2])


def dumped_module(dump, name):
    """The dump's record of the module called name: its SizeOfImage, TimeDateStamp and CodeView
    record, by which a debugger fetches the DLL and its PDB from a symbol store."""
    data = dump.read_bytes()
    streams, directory = struct.unpack_from("<II", data, 8)
    for entry in range(streams):
        kind, _, at = struct.unpack_from("<III", data, directory + 12 * entry)
        if kind != MODULE_LIST_STREAM:
            continue
        for module in range(struct.unpack_from("<I", data, at)[0]):
            _, size, _, stamp, name_at, cv_size, cv_at = MINIDUMP_MODULE.unpack_from(
                data, at + 4 + MINIDUMP_MODULE.size * module)
            length = struct.unpack_from("<I", data, name_at)[0]
            path = data[name_at + 4:name_at + 4 + length].decode("utf-16-le")
            if re.split(r"[\\/]", path)[-1].lower() == name.lower():
                return size, stamp, data[cv_at:cv_at + cv_size]
    return None


def image_identity(path):
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    records = [image.get_data(entry.struct.AddressOfRawData, entry.struct.SizeOfData)
               for entry in getattr(image, "DIRECTORY_ENTRY_DEBUG", [])
               if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"]]
    return image.OPTIONAL_HEADER.SizeOfImage, image.FILE_HEADER.TimeDateStamp, records[0] if records else b""


def numbers(match):
    return [int(group, 0) for group in match.groups()]


def dbghelp(options):
    result = run([options.emulator, options.symbols, "live", "Z:" + options.plugin], options.cwd)
    check(result.returncode == 0, "the symbols program exits 0: %d" % result.returncode)
    check_module(result.stdout)
    rows = re.findall(r"^address (\S+)\+(0x[0-9a-f]+): (.*)$", result.stdout, re.M)
    sources = [source for source, _, _ in rows]
    check(sorted(sources) == sorted(ASKED), "an address for the export and each descriptor row: %s" % sources)
    for source, offset, text in rows:
        if source in ASKED:
            check_symbol(options, "%s+%s" % (source, offset), text, ASKED[source], int(offset, 0))


def crash_dump(options):
    dump = pathlib.Path(options.dump)
    dump.unlink(missing_ok=True)
    host = run([options.emulator, options.crash_host, "Z:" + options.plugin, "Z:" + options.dump],
               options.cwd)
    check(host.returncode == EXIT_DUMPED, "the crash host exits %d: %d" % (EXIT_DUMPED, host.returncode))
    request = re.search(r"^request (0x[0-9a-f]+) size (\d+)$", host.stdout, re.M)
    if not check(request is not None and dump.is_file(), "the host made its request and wrote %s" % dump):
        return
    start, size = numbers(request)
    module = dumped_module(dump, "autoLogon.dll")
    identity = image_identity(options.plugin)
    if check(module is not None, "the dump's module list holds autoLogon.dll"):
        check(module[:2] == identity[:2], "its SizeOfImage and TimeDateStamp are the DLL's: %s, %s"
              % ("0x%x 0x%08x" % module[:2], "0x%x 0x%08x" % identity[:2]))
        if options.dump_lacks_codeview:
            check(module[2] == b"", "its CodeView record is left out, as Wine's writer leaves it")
        else:
            check(module[2][:4] == b"RSDS" and module[2] == identity[2],
                  "its CodeView record is the DLL's: %r" % module[2][:4])

    reader = run([options.emulator, options.symbols, "dump", "Z:" + options.dump, "Z:" + options.plugin],
                 options.cwd)
    check(reader.returncode == 0, "the dump reader exits 0: %d" % reader.returncode)
    exception = re.search(r"^exception (0x[0-9a-f]+) at (0x[0-9a-f]+) access (\d+) (0x[0-9a-f]+)$",
                          reader.stdout, re.M)
    image = re.search(r"^image autoLogon.dll base (0x[0-9a-f]+) size (0x[0-9a-f]+)$", reader.stdout, re.M)
    if not check(exception is not None and image is not None, "the dump has an exception and autoLogon.dll"):
        return
    code, address, access, target = numbers(exception)
    base, extent = numbers(image)
    check(code == ACCESS_VIOLATION, "the exception is an access violation: 0x%08x" % code)
    check(access == 0 and start <= target < start + size,
          "it reads the request, 0x%x to 0x%x: access %d at 0x%x" % (start, start + size, access, target))
    check(base <= address < base + extent, "it happened in autoLogon.dll: 0x%x" % address)
    check_module(reader.stdout)

    frames = re.findall(r"^frame (\d+) (0x[0-9a-f]+): (.*)$", reader.stdout, re.M)
    if not check(frames and int(frames[0][1], 0) == address, "the walk starts at the fault: %s" % frames[:1]):
        return
    # From the fault up to the handler, each frame is the plug-in's, at a line of its function.
    for depth, _, text in frames:
        symbol = SYMBOL.fullmatch(text)
        function = symbol["name"] if symbol is not None else text
        check_symbol(options, "frame %s" % depth, text, function)
        if function == "AutologonSet":
            return
    check(False, "a frame is the handler AutologonSet: %s" % [text for _, _, text in frames])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["dbghelp", "crash-dump"])
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--symbols", required=True)
    parser.add_argument("--crash-host")
    parser.add_argument("--dump")
    # Wine's MiniDumpWriteDump writes each module's record without its CodeView record.
    parser.add_argument("--dump-lacks-codeview", action="store_true")
    options = parser.parse_args()
    if options.mode == "crash-dump" and not (options.crash_host and options.dump):
        parser.error("crash-dump needs --crash-host and --dump")
    # A working folder of the programs' own, not the source root, from which Wine's dbghelp makes
    # a relative source file's path.
    with tempfile.TemporaryDirectory() as options.cwd:
        (dbghelp if options.mode == "dbghelp" else crash_dump)(options)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
