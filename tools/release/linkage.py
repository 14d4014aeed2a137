# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What went into a built autoLogon.dll, read from the build itself: the build folder's own link
command is run once more with the linker's trace (-Wl,--verbose) into a scratch folder, and the
image it writes must be the built one, time stamps and PDB signature aside, so the trace is that
of the real link. The trace names every file the linker read and every archive member it took;
ninja's dependency log names the headers the DLL's own objects were compiled from; dpkg names
the Debian package of each."""
import functools
import os
import re
import shlex
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field

import pefile

DLL = "bin/autoLogon.dll"
PDB = "bin/autoLogon.pdb"


class Error(Exception):
    pass


@dataclass
class Linked:
    """One file the linker read and took something from: an object, or an archive's members."""
    path: str  # absolute for the toolchain's files, relative to the build folder for the project's
    members: list = field(default_factory=list)  # empty for an object given as it is
    package: str = ""  # the Debian package that ships it; "" for the project's and GLib's


@dataclass
class Link:
    crt: str
    build: str
    linker: str  # the programs that built it: the linker the driver ran,
    compiler: str  # the compiler driver,
    resource_compiler: str  # and the resource compiler of its version resource
    linked: list  # Linked, in the order the linker read them
    headers: dict  # Debian package -> headers of it that the DLL's objects were compiled from


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise Error("%s failed:\n%s" % (shlex.join(command), result.stderr))
    return result.stdout


_owners = {}


def owners(paths):
    """The Debian package that ships each file at an absolute path, without its architecture;
    None for a file that no package ships. One dpkg call for all."""
    wanted = [path for path in dict.fromkeys(paths) if path not in _owners]
    if wanted:
        # dpkg knows a file by the path it was unpacked to, which a symbolic link may hide.
        real = {path: os.path.realpath(path) for path in wanted}
        result = subprocess.run(["dpkg", "-S", *sorted(set(wanted) | set(real.values()))],
                                capture_output=True, text=True)
        found = {}
        for line in result.stdout.splitlines():
            names, _, path = line.partition(": ")
            found.setdefault(path, names.split(",")[0].split(":")[0].strip())
        for path in wanted:
            _owners[path] = found.get(path) or found.get(real[path])
    return {path: _owners[path] for path in paths}


def owner(path):
    name = owners([path])[path]
    if name is None:
        raise Error("no Debian package ships %s" % path)
    return name


@functools.lru_cache(maxsize=None)
def package(name):
    """A Debian package's fields: Package, Version, Architecture, Source, Source-Version."""
    fields = "${Package}\t${Version}\t${Architecture}\t${source:Package}\t${source:Version}"
    values = run(["dpkg-query", "-W", "-f=" + fields, name]).split("\t")
    return dict(zip(("Package", "Version", "Architecture", "Source", "Source-Version"), values))


def program(command):
    """The program a command line runs, as an absolute path; through env, the program env runs."""
    words = shlex.split(command)
    if os.path.basename(words[0]) == "env":
        words = words[1:]
        while words and (words[0].startswith("-") or "=" in words[0]):
            words = words[2:] if words[0] == "-u" else words[1:]
    found = shutil.which(words[0])
    if found is None:
        raise Error("no program %s" % words[0])
    return os.path.abspath(found)


def commands(build):
    """The build folder's link of autoLogon.dll and the resource compiler's command, as ninja
    would run them."""
    link = resources = None
    for line in run(["ninja", "-C", build, "-t", "commands", DLL]).splitlines():
        # Without CMake's empty pre-link and post-build steps around it.
        line = re.sub(r"^: && | && :$", "", line)
        if " -o %s " % DLL in line:
            link = line
        elif re.search(r"\.rc\.res\b", line):
            resources = line
    if link is None or resources is None:
        raise Error("ninja in %s has no link of %s or no resource compilation" % (build, DLL))
    return link, resources


def comparable(path):
    """The image with what depends on the PDB's bytes (the time stamps, which -Brepro derives
    from a hash, and the CodeView signature) zeroed."""
    image = pefile.PE(path)
    data = bytearray(image.__data__)

    def clear(offset, size):
        data[offset:offset + size] = bytes(size)

    clear(image.FILE_HEADER.get_field_absolute_offset("TimeDateStamp"), 4)
    if hasattr(image, "DIRECTORY_ENTRY_EXPORT"):
        clear(image.DIRECTORY_ENTRY_EXPORT.struct.get_field_absolute_offset("TimeDateStamp"), 4)
    for debug in getattr(image, "DIRECTORY_ENTRY_DEBUG", []):
        clear(debug.struct.get_field_absolute_offset("TimeDateStamp"), 4)
        if debug.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"]:
            clear(debug.struct.PointerToRawData + 4, 20)  # after "RSDS": GUID and age
    image.close()
    return bytes(data)


def trace(crt, build):
    command, resources = commands(build)
    with tempfile.TemporaryDirectory(prefix="autologon-link-") as scratch:
        relinked = os.path.join(scratch, "autoLogon.dll")
        command = command.replace(" -o %s " % DLL, " -o %s " % shlex.quote(relinked), 1)
        command = command.replace("--pdb=" + PDB, "--pdb=" + shlex.quote(os.path.join(scratch, "autoLogon.pdb")), 1)
        # -v: the driver names the linker it runs; --verbose: the linker names what it reads and takes.
        result = subprocess.run(["sh", "-c", command + " -v -Wl,--verbose"], cwd=build,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Error("the link of %s/%s failed again:\n%s" % (build, DLL, result.stderr))
        if comparable(relinked) != comparable(os.path.join(build, DLL)):
            raise Error("%s/%s is not what its build folder's link writes: build it again" % (build, DLL))
    log = result.stderr.splitlines()
    linker = next((shlex.split(line)[0] for line in log if re.match(r'^ "\S*ld\.lld"', line)), None)
    if linker is None:
        raise Error("the clang driver did not say which linker it ran")

    read = []  # paths as the linker read them: the command line's objects and archives
    taken = {}  # archive file name -> members taken
    for line in log:
        # Also "Reading NAME.dll" for an import library's DLL, which is no file of the link.
        match = re.match(r"ld\.lld: Reading ([^()\s]+\.(?:o|obj|a|res))$", line)
        if match:
            if match.group(1) not in read:
                read.append(match.group(1))
            continue
        match = re.match(r"ld\.lld: Loaded (\S+?)\((\S+?)\) for ", line)
        if match:
            taken.setdefault(match.group(1), []).append(match.group(2))
    by_name = {}
    for path in read:
        if path.endswith(".a"):
            if os.path.basename(path) in by_name and by_name[os.path.basename(path)] != path:
                raise Error("two archives named %s: %s, %s" % (os.path.basename(path), by_name[os.path.basename(path)], path))
            by_name[os.path.basename(path)] = path
    unknown = set(taken) - set(by_name)
    if unknown:
        raise Error("members taken from archives the trace did not read: %s" % sorted(unknown))

    linked = []
    for path in read:
        if path.endswith(".a"):
            members = taken.get(os.path.basename(path))
            if not members:
                continue  # read, nothing taken: not in the DLL
            entry = Linked(path, sorted(set(members)))
        else:
            entry = Linked(path)
        linked.append(entry)
    shipped = owners([entry.path for entry in linked if os.path.isabs(entry.path)])
    for entry in linked:
        if os.path.isabs(entry.path):
            if shipped[entry.path] is None:
                raise Error("no Debian package ships %s, which the link of %s read" % (entry.path, DLL))
            entry.package = shipped[entry.path]
    return Link(crt, build, linker, program(command), program(resources), linked, headers(build, linked))


def headers(build, linked):
    """The Debian packages' headers that the DLL's own objects were compiled from."""
    objects = set()  # the project's objects, as ninja names them
    members = set()  # (folder of the project's archive, member)
    for entry in linked:
        if os.path.isabs(entry.path):
            continue
        if entry.path.endswith(".obj"):
            objects.add(os.path.normpath(entry.path))
        members.update((os.path.dirname(entry.path), member) for member in entry.members)

    def ours(target):
        if target in objects:
            return True
        # CMake keeps an archive's objects below the archive's own folder.
        return any(os.path.basename(target) == member and target.startswith(folder + "/")
                   for folder, member in members)

    paths = set()
    current = None
    for line in run(["ninja", "-C", build, "-t", "deps"]).splitlines():
        if line and not line.startswith(" "):
            current = ours(line.split(": #deps")[0])
        elif current and line.strip().startswith("/"):
            paths.add(line.strip())
    found = {}
    for path, name in owners(sorted(paths)).items():
        if name is not None:  # None: the project's sources and GLib's headers
            found.setdefault(name, set()).add(path)
    if not found:
        raise Error("ninja's dependency log in %s names no header of the plug-in's objects" % build)
    return {name: sorted(paths) for name, paths in sorted(found.items())}


def imports(dll):
    """The DLLs that the image imports, in its import table's order."""
    image = pefile.PE(dll, fast_load=True)
    image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    names = [entry.dll.decode() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    image.close()
    return names
