#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Unpacks what tools/attach-signature.sh needs of a release zip into DIR: each run-time's
autoLogon.dll.sig and autoLogon.dll, and BUILDINFO, by their paths below the zip's top folder.
Exits 1 when the zip holds no signature.

Usage: unpack_signatures.py ZIP DIR"""
import os
import sys
import zipfile


def main(zip_path, folder):
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            name = info.filename.split("/", 1)[-1]
            if name.endswith("/autoLogon.dll.sig") or name.endswith("/autoLogon.dll") or name == "BUILDINFO":
                path = os.path.join(folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(archive.read(info))
    return 0 if any(n.endswith(".sig") for _, _, ns in os.walk(folder) for n in ns) else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
