#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Writes one text entry of a release zip to standard output, named by its path below the zip's
top folder (BUILDINFO, autoLogon.cdx.json).

Usage: zip_entry.py ZIP NAME"""
import sys
import zipfile


def main(zip_path, name):
    with zipfile.ZipFile(zip_path) as archive:
        sys.stdout.write(archive.read(archive.namelist()[0].split("/")[0] + "/" + name).decode())
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
