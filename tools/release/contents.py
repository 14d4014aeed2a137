#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Writes the release zip's generated entries into a folder, from the release builds:
README.md (from README.zip.md beside this file), LICENSE, THIRD-PARTY-NOTICES and
autoLogon.cdx.json. The DLL of a zip folder is its build's signed/autoLogon.dll when there is one
(the release signed it), else bin/autoLogon.dll, as the zip takes it.

Usage: contents.py --out DIR --version VERSION --epoch SOURCE_DATE_EPOCH --authenticode TEXT
                   FOLDER=BUILD_FOLDER...
FOLDER is the DLL's folder in the zip (msvcrt, ucrt, arm64); TEXT is BUILDINFO's Authenticode
line: what signed the DLLs, or that they are unsigned."""
import argparse
import os
import shutil
import string
import sys
import textwrap

import pefile

import linkage
import notices
import sbom

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def shipped(build):
    signed = os.path.join(build, "signed", "autoLogon.dll")
    return signed if os.path.isfile(signed) else os.path.join(build, linkage.DLL)


MACHINES = {pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]: "x64",
            pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_ARM64"]: "ARM64"}


def machine(path):
    """The image's processor, as the zip's README names it."""
    image = pefile.PE(path, fast_load=True)
    found = MACHINES.get(image.FILE_HEADER.Machine)
    image.close()
    if found is None:
        raise linkage.Error("%s is for machine %#x, which no rule here knows" % (path, image.FILE_HEADER.Machine))
    return found


def image_facts(path):
    """Whether the image carries an Authenticode certificate table, and its symbol-store keys."""
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    dll_key = "%08X%x" % (image.FILE_HEADER.TimeDateStamp, image.OPTIONAL_HEADER.SizeOfImage)
    pdb_key = None
    for debug in getattr(image, "DIRECTORY_ENTRY_DEBUG", []):
        record = debug.entry
        if record is not None and getattr(record, "CvSignature", b"") == b"RSDS":
            raw = record.__pack__()[4:20]  # the GUID, as Windows lays it out
            guid = "%08X%04X%04X%s" % (int.from_bytes(raw[0:4], "little"), int.from_bytes(raw[4:6], "little"),
                                       int.from_bytes(raw[6:8], "little"), raw[8:16].hex().upper())
            pdb_key = "%s%x" % (guid, record.Age)
    image.close()
    if pdb_key is None:
        raise linkage.Error("%s has no CodeView record" % path)
    return security.Size > 0, dll_key, pdb_key


def origin(name):
    lower = name.lower()
    if lower == "halvik.dll":
        return "the host's library, from the host's program folder"
    if lower == "libglib-2.0-0.dll":
        return "GLib 2.74, the host's, from the host's program folder"
    if lower in ("msvcrt.dll", "ucrtbase.dll") or lower.startswith("api-ms-win-crt-"):
        return "the C run-time, Windows' (the `api-ms-win-crt-*` sets resolve to `ucrtbase.dll`)" \
            if lower.startswith("api-ms-win-crt-") else "the C run-time, Windows'"
    return "Windows'"


def imports_table(imports):
    crts = list(imports)  # the zip's folders
    names = []
    for crt in crts:
        names += [n for n in imports[crt] if n not in names]
    rows = ["| DLL | %s | from |" % " | ".join("`%s/`" % crt for crt in crts),
            "|---|%s---|" % ("---|" * len(crts))]
    for name in names:
        rows.append("| `%s` | %s | %s |" % (name, " | ".join("yes" if name in imports[c] else "" for c in crts),
                                            origin(name)))
    return "\n".join(rows)


def authenticode_text(signed, text):
    if not any(signed.values()):
        if not text.startswith("none"):
            raise linkage.Error("BUILDINFO says '%s', but no DLL is signed" % text)
        return ("the DLLs of this release are not signed (BUILDINFO's `Authenticode:` line says so "
                "too): verify them by `SHA256SUMS`.")
    if not all(signed.values()) or text.startswith("none"):
        raise linkage.Error("the DLLs' signatures (%s) and BUILDINFO's '%s' disagree" % (signed, text))
    return ("the DLLs are signed; BUILDINFO's `Authenticode:` line: %s. To verify, on Windows, "
            "`signtool verify /pa /v msvcrt\\autoLogon.dll` "
            "or, in PowerShell, `Get-AuthenticodeSignature msvcrt\\autoLogon.dll` (and the same for "
            "%s); on Linux, `osslsigncode verify -in msvcrt/autoLogon.dll`. Each "
            "`autoLogon.dll.sig` is the signature alone of the DLL beside it." % (
                text.rstrip("."), notices.listed("`%s`" % crt for crt in list(signed)[1:])))


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", required=True)
    parser.add_argument("--authenticode", required=True)
    parser.add_argument("builds", nargs="+", metavar="CRT=BUILD_FOLDER")
    options = parser.parse_args()
    builds = dict(argument.partition("=")[::2] for argument in options.builds)

    links = {crt: linkage.trace(crt, build) for crt, build in builds.items()}
    dlls = {crt: shipped(build) for crt, build in builds.items()}
    imports = {crt: linkage.imports(dll) for crt, dll in dlls.items()}
    facts = {crt: image_facts(dll) for crt, dll in dlls.items()}
    machines = {crt: machine(dll) for crt, dll in dlls.items()}
    glib = {crt: os.path.join(build, "glib") for crt, build in builds.items()}

    os.makedirs(options.out, exist_ok=True)
    licence = os.path.join(ROOT, "LICENSE")
    shutil.copyfile(licence if os.path.isfile(licence) else "/usr/share/common-licenses/Apache-2.0",
                    os.path.join(options.out, "LICENSE"))
    write(os.path.join(options.out, "THIRD-PARTY-NOTICES"),
          notices.render(options.version, links, imports, glib))
    write(os.path.join(options.out, "autoLogon.cdx.json"),
          sbom.render(options.version, options.epoch, dlls, links, imports, glib, machines))
    with open(os.path.join(HERE, "README.zip.md"), encoding="utf-8") as stream:
        template = string.Template(stream.read())
    write(os.path.join(options.out, "README.md"), template.substitute(
        version=options.version, cyclonedx=sbom.FORMAT_VERSION, imports=imports_table(imports),
        authenticode=textwrap.fill("- **Authenticode**: " + authenticode_text(
            {crt: f[0] for crt, f in facts.items()}, options.authenticode),
            width=98, subsequent_indent="  ", break_long_words=False, break_on_hyphens=False),
        keys="\n".join("| `%s/` | %s | `%s` | `%s` |" % (crt, machines[crt], f[1], f[2])
                       for crt, f in facts.items())))


if __name__ == "__main__":
    try:
        main()
    except (linkage.Error, notices.Error) as error:
        sys.exit("release: %s" % error)
