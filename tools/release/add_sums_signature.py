#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Adds SHA256SUMS's detached OpenPGP signature to the release zip as SHA256SUMS.asc, with
SHA256SUMS's time, mode and compression, so that the zip stays as reproducible as its parts. The
zip is replaced whole, never left half-written.

Usage: add_sums_signature.py ZIP SIGNATURE"""
import os
import shutil
import sys
import zipfile


def main():
    zip_path, signature = sys.argv[1:]
    with open(signature, "rb") as stream:
        data = stream.read()
    tmp = zip_path + ".tmp"
    shutil.copyfile(zip_path, tmp)
    with zipfile.ZipFile(tmp, "a") as archive:
        sums = next(i for i in archive.infolist() if i.filename.endswith("/SHA256SUMS"))
        info = zipfile.ZipInfo(sums.filename + ".asc", date_time=sums.date_time)
        info.create_system, info.external_attr = sums.create_system, sums.external_attr
        info.compress_type = sums.compress_type
        archive.writestr(info, data, compresslevel=9)
    os.replace(tmp, zip_path)


if __name__ == "__main__":
    main()
