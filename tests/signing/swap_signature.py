#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Copies a signed release zip to TARGET with the signature of the DLL in folder FROM in place of
that of the DLL in folder TO, for a signature that does not fit its DLL.

Usage: swap_signature.py ZIP TARGET FROM TO   (FROM, TO: msvcrt, ucrt, arm64)"""
import sys
import zipfile


def main(source_path, target_path, taken, replaced):
    with zipfile.ZipFile(source_path) as source, zipfile.ZipFile(target_path, "w") as target:
        names = source.namelist()
        for name in names:
            target.writestr(name, source.read(name.replace("/%s/autoLogon.dll.sig" % replaced,
                                                           "/%s/autoLogon.dll.sig" % taken)))
    wanted = ["/%s/autoLogon.dll.sig" % folder for folder in (taken, replaced)]
    # A swap of a signature that is not there would test nothing.
    return 0 if all(any(name.endswith(w) for name in names) for w in wanted) else 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
