#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What the release zip's generated entries say, checked against the zip itself, read here
without the generator's code:
- every entry is a regular file, rw-r--r--, as unzip and zipinfo read the mode;
- the SBOM names each DLL with the SHA-256 of the zip's DLL and of its SHA256SUMS line, and each
  DLL's dependencies include every DLL its import table names (read with pefile); each component
  linked into a DLL has the SHA-256 of its file, a purl no other has, and licences that are SPDX
  ids or expressions, or LicenseRef- names that carry their text;
- THIRD-PARTY-NOTICES names each given Debian package with its installed version, GLib's source
  version, every imported DLL, and carries the texts the licences ask for: the GCC Runtime
  Library Exception and mingw-w64's binary-redistribution clause;
- THIRD-PARTY-NOTICES carries every licence text it refers to under /usr/share/common-licenses,
  as a section of its own, the zip having no such folder;
- BUILDINFO names, with its installed version, each build tool whose version can change the
  bytes: cmake, ninja-build, meson and mingw-w64's binutils, beside the toolchain's packages;
- README.md names every imported DLL and each DLL's symbol-store key.

Usage: zip_contents.py ZIP GLIB_VERSION PACKAGE...   (the packages whose archives are linked in)
"""
import hashlib
import json
import re
import subprocess
import sys
import zipfile

import pefile

failures = []
BUILD_TOOLS = ["cmake", "ninja-build", "meson", "binutils-mingw-w64-x86-64"]


def installed(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                          check=True).stdout


def check(ok, what):
    print("%-4s %s" % ("ok" if ok else "FAIL", what))
    if not ok:
        failures.append(what)


def main(zip_path, glib, packages):
    with zipfile.ZipFile(zip_path) as archive:
        infos = archive.infolist()
        top = infos[0].filename.split("/")[0]
        data = {info.filename.split("/", 1)[1]: archive.read(info) for info in infos}
    modes = {i.filename.split("/", 1)[1]: (i.create_system, i.external_attr >> 16) for i in infos}
    odd = {name: "%d %o" % mode for name, mode in modes.items() if mode != (3, 0o100644)}
    check(not odd, "every entry is a regular file, mode 100644 on Unix%s" % (": not %s" % odd if odd else ""))

    sums = dict(reversed(line.split("  ", 1)) for line in data["SHA256SUMS"].decode().splitlines())
    bom = json.loads(data["autoLogon.cdx.json"])
    components = {c["bom-ref"]: c for c in bom["components"]}
    depends = {d["ref"]: d.get("dependsOn", []) for d in bom["dependencies"]}
    dlls = sorted(name for name in data if name.endswith("/autoLogon.dll"))
    check(len(dlls) == 2, "two DLLs in the zip: %s" % dlls)
    imports = {}
    for dll in dlls:
        actual = hashlib.sha256(data[dll]).hexdigest()
        component = components.get(dll, {})
        hashes = [h["content"] for h in component.get("hashes", []) if h.get("alg") == "SHA-256"]
        check(hashes == [actual] and sums.get(dll) == actual,
              "the SBOM's %s is the zip's, SHA-256 %s, as SHA256SUMS says" % (dll, actual[:16]))
        image = pefile.PE(data=data[dll], fast_load=True)
        image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                      pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
        imports[dll] = [e.dll.decode() for e in image.DIRECTORY_ENTRY_IMPORT]
        named = {components[ref]["name"] for ref in depends.get(dll, []) if ref in components}
        missing = [name for name in imports[dll] if name not in named]
        check(imports[dll] and not missing, "the SBOM's %s depends on the %d DLLs it imports%s"
              % (dll, len(imports[dll]), ": not on %s" % missing if missing else ""))
        nested = components.get(dll, {}).get("components", [])
        purls = [c.get("purl") for c in nested]
        unhashed = [c["name"] for c in nested
                    if not any(h.get("alg") == "SHA-256" and len(h.get("content", "")) == 64 for h in c.get("hashes", []))]
        check(nested and not unhashed, "each of the %d components linked into %s has a SHA-256%s" % (
            len(nested), dll, ": not %s" % unhashed if unhashed else ""))
        check(all(purls) and len(set(purls)) == len(purls), "each component linked into %s has a purl of its own" % dll)
        loose = [(c["name"], licence["license"].get("name")) for c in nested for licence in c.get("licenses", [])
                 if "license" in licence and "id" not in licence["license"]
                 and not (licence["license"].get("name", "").startswith("LicenseRef-")
                          and licence["license"].get("text", {}).get("content"))]
        check(not loose, "the licences of what %s links are SPDX ids or expressions, or LicenseRef- with their text%s"
              % (dll, ": not %s" % loose if loose else ""))
        key = "%08X%x" % (image.FILE_HEADER.TimeDateStamp, image.OPTIONAL_HEADER.SizeOfImage)
        check(("`%s`" % key) in data["README.md"].decode(), "README.md gives %s's symbol-store key %s" % (dll, key))

    notices = data["THIRD-PARTY-NOTICES"].decode()
    for package in packages:
        version = installed(package)
        check("Debian package %s %s " % (package, version) in " ".join(notices.split()),
              "THIRD-PARTY-NOTICES names %s %s" % (package, version))
    check("glib2.0 %s" % glib in notices, "THIRD-PARTY-NOTICES names GLib's source glib2.0 %s" % glib)
    every = sorted({name for names in imports.values() for name in names})
    absent = [name for name in every if name not in notices]
    check(not absent, "THIRD-PARTY-NOTICES names every imported DLL%s" % (": not %s" % absent if absent else ""))
    flat = " ".join(notices.split())
    check("GCC RUNTIME LIBRARY EXCEPTION" in flat and "1. Grant of Additional Permission." in flat
          and "2. No Weakening of GCC Copyleft." in flat,
          "THIRD-PARTY-NOTICES carries the GCC Runtime Library Exception, sections 0 to 2")
    check("Redistributions in binary form must reproduce the accompanying copyright notice" in flat,
          "THIRD-PARTY-NOTICES carries mingw-w64's binary-redistribution clause")
    referred = sorted(set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", notices)))
    carried = " ".join(re.findall(r"=+ [E-Z]\. \S+, as the texts above refer to it \(([^)]*)\)", flat))
    uncarried = [name for name in referred if "/usr/share/common-licenses/%s" % name not in carried]
    check(referred and not uncarried, "THIRD-PARTY-NOTICES carries the texts it refers to (%s)%s" % (
        ", ".join(referred), ": not %s" % uncarried if uncarried else ""))
    buildinfo = data["BUILDINFO"].decode()
    for package in BUILD_TOOLS + list(packages):
        version = installed(package)
        check("  %s %s\n" % (package, version) in buildinfo, "BUILDINFO names %s %s" % (package, version))
    readme = data["README.md"].decode()
    absent = [name for name in every if "`%s`" % name not in readme]
    check(not absent, "README.md names every imported DLL%s" % (": not %s" % absent if absent else ""))
    print("%s: %s" % (top, "%d failures" % len(failures) if failures else "the generated entries agree with the zip"))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
