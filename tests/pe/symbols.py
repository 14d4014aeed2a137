#!/usr/bin/env python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""The released DLL's symbols, read as files: the DLL is stripped; its CodeView record names the
PDB beside it by file name only, with that PDB's GUID and age; the PDB holds CodeView for the
plug-in's own code (procedures, lines, types), names no absolute path of the build, and its
publics hold the entry point. What a debugger makes of them is the dbghelp test's.

Usage: symbols.py DLL PDB PDBUTIL
"""
import re
import subprocess
import sys

import pefile

HANDLERS = ["AutologonGetRequirements", "AutologonSet", "AutologonQuery", "AutologonClear",
            "AutologonCapabilities"]
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def section_name(image, section):
    """A name longer than eight bytes is "/OFFSET" into the COFF string table, which follows the
    (here empty) symbol table."""
    name = section.Name.rstrip(b"\0").decode()
    if not re.fullmatch(r"/\d+", name):
        return name
    table = image.FILE_HEADER.PointerToSymbolTable + 18 * image.FILE_HEADER.NumberOfSymbols
    start = table + int(name[1:])
    return image.__data__[start:image.__data__.find(b"\0", start)].decode()


def codeview(image):
    for entry in getattr(image, "DIRECTORY_ENTRY_DEBUG", []):
        record = entry.entry
        if record is not None and getattr(record, "CvSignature", b"") == b"RSDS":
            raw = record.__pack__()[4:20]  # the GUID, as Windows lays it out
            guid = "%08X-%04X-%04X-%s-%s" % (
                int.from_bytes(raw[0:4], "little"), int.from_bytes(raw[4:6], "little"),
                int.from_bytes(raw[6:8], "little"), raw[8:10].hex().upper(), raw[10:16].hex().upper())
            return guid, record.Age, record.PdbFileName.rstrip(b"\0").decode()
    return None


def main(dll, pdb, pdbutil):
    image = pefile.PE(dll)
    sections = [section_name(image, s) for s in image.sections]
    check(image.FILE_HEADER.NumberOfSymbols == 0, "the DLL has no COFF symbols")
    check(not [s for s in sections if s.startswith(".debug")], "the DLL has no DWARF sections: %s" % sections)

    record = codeview(image)
    check(record is not None, "the DLL has a CodeView (RSDS) debug record")
    if record is None:
        return
    guid, age, name = record
    check(name == "autoLogon.pdb", "the CodeView record names the PDB by file name only: %r" % name)

    summary = run(pdbutil, "dump", "-summary", pdb)
    pdb_guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary).group(1)
    pdb_age = int(re.search(r"Age: (\d+)", summary).group(1))
    check(pdb_guid == guid, "GUID %s in the DLL, %s in the PDB" % (guid, pdb_guid))
    check(pdb_age == age, "age %d in the DLL, %d in the PDB" % (age, pdb_age))
    check("Has Types: true" in summary, "the PDB has a type stream")

    publics = run(pdbutil, "dump", "-publics", pdb)
    check("`HalvikOnLoad`" in publics, "the PDB's publics hold HalvikOnLoad")

    # Every file the plug-in's modules name, relative to the source root; the toolchain's own
    # headers keep their system paths.
    files = run(pdbutil, "dump", "-files", pdb)
    own = re.findall(r"^- \(\w+: [0-9A-F]*\) (.+)$", files, re.M)
    check(any(f == r"services\plugins\autoLogon\AutologonSet.cpp" for f in own),
          "the PDB names the handlers' sources relative to the source root")
    absolute = sorted({f for f in own if f.startswith("/") and not f.startswith("/usr/")})
    check(not absolute, "the PDB names no absolute path outside /usr: %s" % absolute[:5])

    procedures = run(pdbutil, "dump", "-symbols", pdb)
    for handler in HANDLERS + ["HalvikOnLoad"]:
        check(re.search(r"S_[GL]PROC32 \[size = \d+\] `%s`" % handler, procedures) is not None,
              "the PDB holds the procedure %s by its undecorated name" % handler)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    sys.exit(1 if failures else 0)
