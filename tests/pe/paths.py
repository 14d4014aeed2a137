#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Fails when a file names a folder of the builder's: each PATH is looked for as UTF-8 and as
UTF-16LE text (PE resources and some CodeView records are wide), with "/" and with "\\" between
its parts (lld writes Windows separators into a PDB's paths).

Usage: paths.py FILE... -- PATH...
"""
import sys


def forms(path):
    for text in {path, path.replace("/", "\\")}:
        yield text, text.encode()
        yield text + " (UTF-16LE)", text.encode("utf-16-le")


def main(files, paths):
    found = 0
    for name in files:
        data = open(name, "rb").read()
        hits = [label for path in paths for label, needle in forms(path) if needle in data]
        found += len(hits)
        print(("FAIL  %s names %s" % (name, ", ".join(hits))) if hits else
              "ok    %s names none of %d paths" % (name, len(paths)))
    return 1 if found else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if "--" not in arguments:
        sys.exit(__doc__)
    split = arguments.index("--")
    files, paths = arguments[:split], arguments[split + 1:]
    if not files or not paths or not all(paths):
        sys.exit(__doc__)
    sys.exit(main(files, paths))
