#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Packs the release zip, the same bytes from every clone: its entries in a fixed order, under one
top folder, with one time (SOURCE_DATE_EPOCH's) and one mode, the last of them SHA256SUMS, which
is also written beside the zip. Run from the top of the work tree, after contents.py wrote the
generated entries into build/release-zip; a folder's DLL is its build's signed/ copy with its
detached signature when the release signed it, else bin/autoLogon.dll.

Usage: pack.py ZIP SHA256SUMS TOP SOURCE_DATE_EPOCH BUILDINFO FOLDER...
BUILDINFO is the text of the BUILDINFO entry; each FOLDER of the zip (msvcrt, ucrt, arm64) is
built in build/release-FOLDER, and the zip holds them in the order given."""
import hashlib
import os
import sys
import time
import zipfile


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


def entries(buildinfo, folders):
    """The zip's entries in their order, as (name under the top folder, bytes)."""
    files = [(name, read(f"build/release-zip/{name}"))
             for name in ("README.md", "LICENSE", "THIRD-PARTY-NOTICES")]
    for crt in folders:
        built, signed = f"build/release-{crt}/bin", f"build/release-{crt}/signed"
        # Signed, the DLL is tools/sign.sh's copy, followed by its detached signature.
        if os.path.isdir(signed):
            dll = [("autoLogon.dll", signed), ("autoLogon.dll.sig", signed)]
        else:
            dll = [("autoLogon.dll", built)]
        for name, folder in dll + [("autoLogon.pdb", built)]:
            files.append((f"{crt}/{name}", read(f"{folder}/{name}")))
    for name in ("protocol/autologon.x", "protocol/README.md"):
        files.append((name, read(name)))
    files.append(("autoLogon.cdx.json", read("build/release-zip/autoLogon.cdx.json")))
    files.append(("BUILDINFO", buildinfo.encode() + b"\n"))
    return files


def main():
    zip_path, sums_path, top, epoch, buildinfo = sys.argv[1:6]
    folders = sys.argv[6:]
    # Zip times have no zone and start in 1980.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]

    def entry(name):
        info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
        info.create_system = 3  # Unix, so that the mode below is read
        info.external_attr = 0o100644 << 16  # a regular file, rw-r--r--
        info.compress_type = zipfile.ZIP_DEFLATED
        return info

    sums = []
    tmp = zip_path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for name, data in entries(buildinfo, folders):
            sums.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
            archive.writestr(entry(name), data, compresslevel=9)
        archive.writestr(entry("SHA256SUMS"), "".join(sums).encode(), compresslevel=9)
    with open(sums_path, "w") as stream:
        stream.write("".join(sums))
    os.replace(tmp, zip_path)


if __name__ == "__main__":
    main()
