#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What the release zip's generated entries say, checked against the zip itself, read here
without the generator's code:
- every entry is a regular file, rw-r--r--, as unzip and zipinfo read the mode;
- the zip holds msvcrt/ and ucrt/ DLLs for x64 and an arm64/ DLL for ARM64, which imports the
  UCRT and not msvcrt.dll;
- the SBOM names each DLL with the SHA-256 of the zip's DLL and of its SHA256SUMS line, and each
  DLL's dependencies include every DLL its import table names (read with pefile); each component
  linked into a DLL has the SHA-256 of its file, a purl no other has, and licences that are SPDX
  ids or expressions, or LicenseRef- names that carry their text;
- what the SBOM says is linked into the ARM64 DLL from the ARM64 toolchain (a purl of a given
  source package, arch=source, whose subpath is the file's path in the toolchain's prefix) has
  the SHA-256 of that file; LLVM's C++ run-time and unwinder are among it, under
  Apache-2.0 WITH LLVM-exception;
- THIRD-PARTY-NOTICES names each given Debian package with its installed version, each given
  source package of the ARM64 toolchain with its version, GLib's source version, every imported
  DLL, and carries the texts the licences ask for: the GCC Runtime Library Exception,
  mingw-w64's binary-redistribution clause, and the Apache License with LLVM's exceptions and the
  rest of the licence file of each LLVM library linked in, as the toolchain's prefix keeps them;
- THIRD-PARTY-NOTICES carries every licence text it refers to under /usr/share/common-licenses,
  as a section of its own, the zip having no such folder;
- BUILDINFO names, with its installed version, each build tool whose version can change the
  bytes: cmake, ninja-build, meson and mingw-w64's binutils, beside the toolchain's packages;
- README.md names every imported DLL and each DLL's symbol-store key.

Usage: zip_contents.py ZIP GLIB_VERSION TOOLCHAIN_PREFIX PACKAGE...
  TOOLCHAIN_PREFIX: the ARM64 toolchain's, whose VERSIONS name its source packages;
  PACKAGE: the Debian packages whose archives are linked in
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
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


# The ARM64 toolchain's LLVM archives, and the folder of the llvm source that each library's
# licence file comes from.
LLVM_ARCHIVES = {"libc++.a": ["libcxx", "libcxxabi"], "libunwind.a": ["libunwind"]}
MACHINES = {"msvcrt/autoLogon.dll": "IMAGE_FILE_MACHINE_AMD64", "ucrt/autoLogon.dll": "IMAGE_FILE_MACHINE_AMD64",
            "arm64/autoLogon.dll": "IMAGE_FILE_MACHINE_ARM64"}


def flat(text):
    return " ".join(text.split())


def toolchain_sources(prefix):
    with open(os.path.join(prefix, "VERSIONS"), encoding="utf-8") as stream:
        pairs = [line.split(" ", 1) for line in stream.read().splitlines()]
    return {name: version for name, version in pairs if name != "recipe"}


def check_toolchain(nested, prefix, sources, notices):
    """The ARM64 DLL's components from the toolchain: hashes of the prefix's files, their source
    packages' purls, LLVM's licence and texts."""
    from_source = {}
    for component in nested:
        purl = component.get("purl", "")
        match = re.match(r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=source&[^#]*#(.+)$", purl)
        if not match:
            continue
        name, version, subpath = (urllib.parse.unquote(field) for field in match.groups())
        path = os.path.join(prefix, subpath)
        actual = hashlib.sha256(open(path, "rb").read()).hexdigest() if os.path.isfile(path) else None
        hashes = [h["content"] for h in component.get("hashes", []) if h.get("alg") == "SHA-256"]
        check(sources.get(name) == version and hashes == [actual],
              "the SBOM's arm64/%s is the toolchain's %s, SHA-256 %s, from the source %s %s" % (
                  component["name"], subpath, (actual or "none")[:16], name, version))
        from_source[component["name"]] = component
    for archive, libraries in LLVM_ARCHIVES.items():
        component = from_source.get(archive, {})
        expressions = [licence.get("expression") for licence in component.get("licenses", [])]
        check(expressions == ["Apache-2.0 WITH LLVM-exception"],
              "the SBOM has LLVM's %s linked into arm64/autoLogon.dll, Apache-2.0 WITH LLVM-exception" % archive)
        carried = []
        for library in libraries:
            with open(os.path.join(prefix, "share/licenses/llvm/%s-LICENSE.TXT" % library), encoding="utf-8") as f:
                text = f.read()
            cut = text.index("Software from third parties included in the LLVM Project:")
            own = flat(text[cut:])
            exceptions = flat(text[text.index("---- LLVM Exceptions to the Apache 2.0 License ----"):cut]).rstrip("= ")
            apache = flat(text[text.index("Apache License"):text.index("END OF TERMS AND CONDITIONS")])
            if own in notices and exceptions in notices and apache in notices:
                carried.append(library)
        check(carried, "THIRD-PARTY-NOTICES carries the Apache License, LLVM's exceptions and the rest of the "
                       "licence file of %s (%s)" % (" or ".join(libraries), archive))


def main(zip_path, glib, prefix, packages):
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
    check(dlls == sorted(MACHINES), "the DLLs in the zip are %s: %s" % (", ".join(sorted(MACHINES)), dlls))
    notices = data["THIRD-PARTY-NOTICES"].decode()
    words = flat(notices)
    sources = toolchain_sources(prefix)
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
        machine = pefile.MACHINE_TYPE.get(image.FILE_HEADER.Machine)
        check(machine == MACHINES.get(dll), "%s is for %s" % (dll, machine))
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
        if dll.startswith("arm64/"):
            crt = [name for name in imports[dll] if name.lower() == "msvcrt.dll" or name.lower().startswith("api-ms-win-crt-")]
            check(crt and "msvcrt.dll" not in [name.lower() for name in crt],
                  "%s imports the UCRT and not msvcrt.dll: %s" % (dll, crt))
            check_toolchain(nested, prefix, sources, words)
        key = "%08X%x" % (image.FILE_HEADER.TimeDateStamp, image.OPTIONAL_HEADER.SizeOfImage)
        check(("`%s`" % key) in data["README.md"].decode(), "README.md gives %s's symbol-store key %s" % (dll, key))

    for package in packages:
        version = installed(package)
        check("Debian package %s %s " % (package, version) in words,
              "THIRD-PARTY-NOTICES names %s %s" % (package, version))
    for name, version in sources.items():
        check("Debian source package %s %s, built into the ARM64 toolchain" % (name, version) in words,
              "THIRD-PARTY-NOTICES names the ARM64 toolchain's source %s %s" % (name, version))
    check("glib2.0 %s" % glib in notices, "THIRD-PARTY-NOTICES names GLib's source glib2.0 %s" % glib)
    every = sorted({name for names in imports.values() for name in names})
    absent = [name for name in every if name not in notices]
    check(not absent, "THIRD-PARTY-NOTICES names every imported DLL%s" % (": not %s" % absent if absent else ""))
    words = flat(notices)
    check("GCC RUNTIME LIBRARY EXCEPTION" in words and "1. Grant of Additional Permission." in words
          and "2. No Weakening of GCC Copyleft." in words,
          "THIRD-PARTY-NOTICES carries the GCC Runtime Library Exception, sections 0 to 2")
    check("Redistributions in binary form must reproduce the accompanying copyright notice" in words,
          "THIRD-PARTY-NOTICES carries mingw-w64's binary-redistribution clause")
    referred = sorted(set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", notices)))
    carried = " ".join(re.findall(r"=+ [E-Z]\. \S+, as the texts above refer to it \(([^)]*)\)", words))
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
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
