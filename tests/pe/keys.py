#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""The symbol-store keys of each build: a DLL is filed under its TimeDateStamp and SizeOfImage
(%08X%x), its PDB under the GUID and age of the DLL's CodeView record (%s%x). Builds whose keys
coincide would overwrite each other in one store, and a TimeDateStamp of 0 is what a linker
writes when it was told to leave the stamp out: it keys nothing.

Usage: keys.py LABEL=DLL...
"""
import sys

import pefile

from symbols import codeview


def main(builds):
    failures = []
    dll_keys, pdb_keys = {}, {}
    for label, path in builds:
        image = pefile.PE(path, fast_load=True)
        image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
        stamp = image.FILE_HEADER.TimeDateStamp
        dll_keys[label] = "%08X%x" % (stamp, image.OPTIONAL_HEADER.SizeOfImage)
        record = codeview(image)
        if record is None:
            failures.append("%s: no CodeView record" % label)
            continue
        guid, age, name = record
        pdb_keys[label] = "%s%x" % (guid.replace("-", ""), age)
        print("%-8s autoLogon.dll/%s  %s/%s" % (label, dll_keys[label], name, pdb_keys[label]))
        if stamp == 0:
            failures.append("%s: TimeDateStamp is 0" % label)
    for kind, keys in (("DLL", dll_keys), ("PDB", pdb_keys)):
        if len(set(keys.values())) != len(keys):
            failures.append("two builds share a %s key: %s" % (kind, keys))
    for failure in failures:
        print("FAIL  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    pairs = [argument.partition("=")[::2] for argument in sys.argv[1:]]
    if len(pairs) < 2 or not all(label and path for label, path in pairs):
        sys.exit(__doc__)
    sys.exit(main(pairs))
