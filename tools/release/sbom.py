# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""autoLogon.cdx.json, a CycloneDX 1.6 SBOM of the release: each DLL with its SHA-256; nested in
it, what the linker took from Debian's packages and from the ARM64 toolchain built from Debian's
source packages (linkage.py); the DLLs it imports, as its import table names them, as its
dependencies; and, as the formulation, the compiler, the linker and the resource compiler that
built it, and the ARM64 toolchain with its sources. Its bytes depend only on the build and
SOURCE_DATE_EPOCH: the serial number is derived from the rest."""
import hashlib
import json
import os
import re
import subprocess
import time
import urllib.parse
import uuid

import pefile

import linkage
import notices

FORMAT_VERSION = "1.6"
GCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"


def os_release():
    fields = {}
    with open("/etc/os-release", encoding="utf-8") as stream:
        for line in stream:
            name, _, value = line.strip().partition("=")
            fields[name] = value.strip('"')
    return fields


def purl(name, version, arch):
    release = os_release()
    quote = lambda text: urllib.parse.quote(text, safe=".-_~")  # noqa: E731
    return "pkg:deb/%s/%s@%s?arch=%s&distro=%s-%s" % (
        release["ID"], quote(name), quote(version), arch, release["ID"], release["VERSION_ID"])


def upstream(version):
    """A Debian version without its epoch and Debian revision."""
    return re.sub(r"-[^-]*$", "", version.split(":", 1)[-1]) if "-" in version else version.split(":", 1)[-1]


def deb(name, **extra):
    info = linkage.package(name)
    return dict({"version": upstream(info["Version"]),
                 "purl": purl(info["Package"], info["Version"], info["Architecture"])}, **extra)


def sha256(path):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


def tool_version(path):
    first = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
    match = re.search(r"\b(\d+\.\d+\.\d+)\b", first)
    return match.group(1) if match else None


def quoted_path(path):
    return "/".join(urllib.parse.quote(segment, safe=".-_~") for segment in path.strip("/").split("/"))


def member_sha256(archive, member):
    return hashlib.sha256(subprocess.run(["llvm-ar-19", "p", archive, member], capture_output=True,
                                         check=True).stdout).hexdigest()


# mingw-w64's C run-time files (crt/) are in the public domain, which has no SPDX id: its text
# goes with the reference.
MINGW_PUBLIC_DOMAIN = "LicenseRef-mingw-w64-public-domain"


def licences_of(kind, entry):
    if kind == "gcc":
        return [{"expression": GCC_LICENCE}]
    if kind == "llvm":
        return [{"expression": "Apache-2.0 WITH LLVM-exception"}]
    code = [m for m in entry.members if not notices.IMPORT_STUB.match(m)]
    licences = [{"license": {"id": "ZPL-2.1"}}]
    if code:
        text = notices.mingw_texts(entry.package)[1]
        licences.append({"license": {"name": MINGW_PUBLIC_DOMAIN,
                                     "text": {"contentType": "text/plain", "content": text}}})
    return licences


def static_components(crt, link):
    """What the linker took from Debian's packages and the ARM64 toolchain: one component per
    archive or object, with the SHA-256 of the file and of each member of code it took, and a purl
    of its own: the package's, with the file's path in it as the subpath; for a file of the
    toolchain, its source package's, with the file's path in the toolchain's prefix."""
    components = []
    for entry in link.linked:
        if not entry.package:
            continue
        kind = notices.family(entry.package)
        base = os.path.basename(entry.path)
        if kind == "gcc":
            group = notices.GCC_LIBRARIES.get(base)
            if group is None:
                raise notices.Error("no component for %s, a file of GCC's" % entry.path)
        elif kind == "mingw-w64":
            group = "mingw-w64-crt"
        elif linkage.source_of(entry.package):
            group = "llvm-" + "+".join(notices.llvm_members(entry))
        else:
            group = entry.package
        package = deb(entry.package)
        code = [m for m in entry.members if not notices.IMPORT_STUB.match(m)]
        properties = [{"name": "autologon:linked", "value": notices.taken(entry)}]
        properties += [{"name": "autologon:member-sha256", "value": "%s %s" % (member_sha256(entry.file, m), m)}
                       for m in code]
        if linkage.source_of(entry.package):
            properties.append({"name": "autologon:arm64-toolchain", "value": link.toolchain.key})
        components.append(dict(
            {"type": "library", "bom-ref": "%s/%s" % (crt, base), "group": group, "name": base},
            version=package["version"], purl="%s#%s" % (package["purl"], quoted_path(entry.path)),
            hashes=[{"alg": "SHA-256", "content": sha256(entry.file)}],
            licenses=licences_of(kind, entry), properties=properties))
    return components


def toolchain_component(toolchain):
    """The ARM64 toolchain, built from Debian's source packages: a tool of the formulation, with
    each source package nested in it."""
    return {
        "type": "library", "bom-ref": "tool/arm64-toolchain", "name": "arm64-toolchain",
        "version": toolchain.key,
        "description": "mingw-w64's headers and C run-time, compiler-rt's builtins, and LLVM's libc++, "
                       "libc++abi and libunwind for aarch64-w64-mingw32, built for Debian's clang from "
                       "these Debian source packages; the version is its cache key",
        "components": [dict({"type": "library", "bom-ref": "tool/arm64-toolchain/" + name, "name": name},
                            **deb("src:" + name)) for name in sorted(toolchain.sources)]}


def imported(name, glib_prefix, windows_from):
    """An imported DLL. GLib's version is its source package's; Windows' DLLs are the system's,
    of any version from the image's minimum, and halvik.dll is the host's: the SBOM says so."""
    lower = name.lower()
    component = {"type": "library", "bom-ref": "import/" + lower, "name": name, "scope": "required"}
    if lower == "libglib-2.0-0.dll":
        version = notices.glib_version(glib_prefix)
        component.update(
            version=upstream(version),
            purl="pkg:deb/%s/glib2.0@%s?arch=source" % (os_release()["ID"], urllib.parse.quote(version, safe=".-_~")),
            licenses=[{"expression": "LGPL-2.1-or-later"}],
            description="GLib's DLL, which the host ships; the DLL was linked against GLib's import "
                        "library and headers built from this Debian source package")
    elif lower == "halvik.dll":
        component["description"] = "the host's library, which the host service ships; its version is the host's"
    else:
        component["description"] = "part of Windows, whose version it has: any from %s" % windows_from
        component["properties"] = [{"name": "autologon:windows-from", "value": windows_from}]
    return component


def windows_from(path):
    """The image's minimum Windows version, as its optional header gives it."""
    pe = pefile.PE(path, fast_load=True)
    return "%d.%d" % (pe.OPTIONAL_HEADER.MajorOperatingSystemVersion, pe.OPTIONAL_HEADER.MinorOperatingSystemVersion)


def render(version, epoch, dlls, links, imports, glib, machines):
    """dlls: the zip's folder of each DLL -> the DLL as it goes into the zip; links: folder ->
    linkage.Link; imports: folder -> the DLL names of its import table; glib: folder -> the GLib
    prefix its build linked; machines: folder -> the DLL's processor (x64, ARM64)."""
    licence = [{"license": {"id": "Apache-2.0"}}]
    authors = {"name": "The autoLogon authors"}
    components, dependencies, imported_refs, contained = [], [], {}, []
    for crt, path in dlls.items():
        nested = static_components(crt, links[crt])
        refs = []
        for name in imports[crt]:
            component = imported_refs.setdefault(name.lower(), imported(name, glib[crt], windows_from(path)))
            refs.append(component["bom-ref"])
        components.append({
            "type": "library", "bom-ref": "%s/autoLogon.dll" % crt, "supplier": authors,
            "name": "autoLogon.dll", "version": version,
            "description": "the plug-in built for %s Windows on the %s C run-time, the zip's %s/autoLogon.dll"
                           % (machines[crt], links[crt].runtime, crt),
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}], "licenses": licence,
            "properties": [{"name": "autologon:crt", "value": links[crt].runtime},
                           {"name": "autologon:machine", "value": machines[crt]}], "components": nested})
        contained += [c["bom-ref"] for c in nested]
        dependencies.append({"ref": "%s/autoLogon.dll" % crt,
                             "dependsOn": [c["bom-ref"] for c in nested] + refs})
    components.extend(imported_refs.values())
    dependencies.insert(0, {"ref": "autoLogon", "dependsOn": ["%s/autoLogon.dll" % crt for crt in dlls]})
    dependencies.extend({"ref": ref} for ref in contained + [c["bom-ref"] for c in imported_refs.values()])

    tools = {}
    for link in links.values():
        for role, path in (("compiler", link.compiler), ("linker", link.linker),
                           ("resource compiler", link.resource_compiler)):
            name = linkage.owner(os.path.realpath(path))
            tool = tools.setdefault(name, dict(
                {"type": "application", "bom-ref": "tool/" + name, "name": name}, **deb(name),
                description=""))
            described = "the %s, %s" % (role, path)
            if described not in tool["description"]:
                tool["description"] = "; ".join(filter(None, [tool["description"], described]))
            found = tool_version(path)
            if found:
                tool.setdefault("properties", [])
                entry = {"name": "autologon:%s-version" % role.replace(" ", "-"), "value": found}
                if entry not in tool["properties"]:
                    tool["properties"].append(entry)
    toolchains = {link.toolchain.key: link.toolchain for link in links.values() if link.toolchain}
    if len(toolchains) > 1:
        raise notices.Error("the DLLs link %d ARM64 toolchains: %s" % (len(toolchains), sorted(toolchains)))
    formulation = list(tools.values()) + [toolchain_component(t) for t in toolchains.values()]

    bom = {
        "bomFormat": "CycloneDX", "specVersion": FORMAT_VERSION, "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "tools": {"components": [{"type": "application", "name": "autoLogon release",
                                      "version": version, "supplier": authors}]},
            "component": {"type": "library", "bom-ref": "autoLogon", "supplier": authors,
                          "name": "autoLogon", "version": version, "licenses": licence,
                          "description": "a plug-in for the guest host service: one DLL per C run-time "
                                         "on x64, one on ARM64"},
        },
        "components": components,
        "dependencies": dependencies,
        "formulation": [{
            "bom-ref": "build", "components": formulation,
            "workflows": [{"bom-ref": "release-build", "uid": "release", "name": "release build",
                           "description": "each DLL compiled, its version resource compiled and "
                                          "linked by the tools of this formulation, the ARM64 DLL "
                                          "over the ARM64 toolchain's headers and libraries",
                           "taskTypes": ["build"]}]}],
    }
    text = json.dumps(bom, indent=2, ensure_ascii=False) + "\n"
    serial = uuid.uuid5(uuid.NAMESPACE_URL, "urn:sha256:" + hashlib.sha256(text.encode()).hexdigest())
    bom = dict(bomFormat=bom.pop("bomFormat"), specVersion=bom.pop("specVersion"),
               serialNumber=serial.urn, **bom)
    return json.dumps(bom, indent=2, ensure_ascii=False) + "\n"
