#!/usr/bin/env python3
"""The released DLL's symbols: the DLL is stripped; its CodeView record names the PDB beside it by
file name only, with that PDB's GUID and age; the PDB's public symbols hold the entry point and
the handlers; and an address inside each handler resolves to its name through the DWARF file
that .gnu_debuglink names. The handlers' addresses come from the PDB, their names from the DWARF:
two independent records of one image that must agree.

Usage: symbols.py DLL PDB PDBUTIL ADDR2LINE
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


def main(dll, pdb, pdbutil, addr2line):
    image = pefile.PE(dll)
    sections = [section_name(image, s) for s in image.sections]
    check(image.FILE_HEADER.NumberOfSymbols == 0, "the DLL has no COFF symbols")
    check(not [s for s in sections if s.startswith(".debug")], "the DLL has no DWARF sections: %s" % sections)
    check(".gnu_debuglink" in sections, "the DLL names its DWARF file in .gnu_debuglink")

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

    # S_PUB32 records: `name`, then "addr = SEGMENT:OFFSET" on the next line.
    publics = run(pdbutil, "dump", "-publics", pdb)
    addresses = {}
    for match in re.finditer(r"S_PUB32 \[size = \d+\] `([^`]+)`\n.*?addr = (\d+):(\d+)", publics):
        addresses[match.group(1)] = (int(match.group(2)), int(match.group(3)))
    check("HalvikOnLoad" in addresses, "the PDB's publics hold HalvikOnLoad")
    for handler in HANDLERS:
        mangled = [n for n in addresses if re.fullmatch(r"_Z%d%sP.*" % (len(handler), handler), n)]
        check(len(mangled) == 1, "the PDB's publics hold the handler %s" % handler)
        if len(mangled) != 1:
            continue
        segment, offset = addresses[mangled[0]]
        # A few bytes into the handler, past its first instruction.
        address = image.OPTIONAL_HEADER.ImageBase + image.sections[segment - 1].VirtualAddress + offset + 8
        lines = run(addr2line, "-f", "-i", "-C", "-e", dll, "0x%x" % address).splitlines()
        # With -i the chain of inlined frames ends at the function that holds the address.
        resolved = lines[-2] if len(lines) >= 2 else "?"
        check(resolved.startswith(handler + "("),
              "0x%x, inside %s, resolves to %s" % (address, handler, resolved))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    sys.exit(1 if failures else 0)
