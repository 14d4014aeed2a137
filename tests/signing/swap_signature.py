#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Copies a signed release zip to TARGET with the msvcrt DLL's signature in place of the ucrt
DLL's, for a signature that does not fit its DLL.

Usage: swap_signature.py ZIP TARGET"""
import sys
import zipfile


def main(source_path, target_path):
    with zipfile.ZipFile(source_path) as source, zipfile.ZipFile(target_path, "w") as target:
        for name in source.namelist():
            target.writestr(name, source.read(name.replace("/ucrt/autoLogon.dll.sig", "/msvcrt/autoLogon.dll.sig")))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
