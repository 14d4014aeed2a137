#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Prints "SHA-256 NAME" for each entry of a release zip, NAME below the zip's top folder.

Usage: zip_entries.py ZIP"""
import hashlib
import sys
import zipfile


def main(zip_path):
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            print(hashlib.sha256(archive.read(info)).hexdigest(), info.filename.split("/", 1)[1])
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
