#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""No text entry of the release zip names a path of the repository that is not in the zip: a
reader of the zip has only the zip. A path is a word that starts with one of the repository's
top-level names followed by / or \\ (tools/release.sh, services\\plugins\\...); it must be an
entry of the zip or a folder of entries, relative to the zip's top folder. Binary entries (the
DLLs and PDBs) are not read.

Usage: zip_paths.py ZIP NAME...   (NAME: the repository's top-level files and folders)
"""
import fnmatch
import re
import sys
import zipfile


def main(zip_path, names):
    with zipfile.ZipFile(zip_path) as archive:
        infos = archive.infolist()
        entries = [info.filename.split("/", 1)[1] for info in infos]
        folders = {entry.rsplit("/", 1)[0] for entry in entries if "/" in entry}
        word = re.compile(r"(?<![\w./\\-])(?:%s)[/\\][\w.*/\\+-]*" % "|".join(
            re.escape(name) for name in sorted(names, key=len, reverse=True)))
        failures = []
        checked = 0
        for info, entry in zip(infos, entries):
            try:
                text = archive.read(info).decode("utf-8")
            except UnicodeDecodeError:
                continue
            checked += 1
            for number, line in enumerate(text.splitlines(), 1):
                for match in word.finditer(line):
                    path = match.group(0).replace("\\", "/").rstrip(".,;:/")
                    if path in entries or path in folders or fnmatch.filter(entries, path):
                        continue
                    failures.append("%s:%d names %s, which is not in the zip" % (entry, number, match.group(0)))
    for failure in failures:
        print("FAIL  " + failure)
    print("%d text entries of %s: %s" % (checked, zip_path.rsplit("/", 1)[-1],
                                         "%d paths not in the zip" % len(failures) if failures
                                         else "every repository path they name is in the zip"))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
