# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What went into a built autoLogon.dll, read from the build itself: the build folder's own link
command is run once more with the linker's trace (-Wl,--verbose) into a scratch folder, and the
image it writes must be the built one, time stamps and PDB signature aside, so the trace is that
of the real link. The trace names every file the linker read, every archive member it took and
every short import (an import library's member that lld reads as one DLL's entry); ninja's
dependency log names the headers the DLL's own objects were compiled from; dpkg names the Debian
package of each. A file of the ARM64 toolchain, built from Debian's source packages into a prefix
that the build folder reaches through its arm64-toolchain link, is named by its path in that
prefix and by its source package, "src:NAME" (see Toolchain)."""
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
    # Absolute for a Debian package's file, relative to the build folder for the project's, and
    # relative to the toolchain's prefix for a file of the ARM64 toolchain: no builder's folder.
    path: str
    members: list = field(default_factory=list)  # empty for an object given as it is
    package: str = ""  # the Debian package that ships it, or "src:NAME"; "" for the project's and GLib's
    imports: dict = field(default_factory=dict)  # short imports taken: DLL name -> how many
    file: str = ""  # where it is read, when path is not that: a toolchain file's real path

    def __post_init__(self):
        self.file = self.file or self.path


@dataclass
class Toolchain:
    """The ARM64 toolchain's prefix, as tools/build-arm64-toolchain.sh built it: its VERSIONS
    name the Debian source packages and their versions, .complete its cache key, and
    share/licenses/ the copyright files and licence texts of each source."""
    prefix: str  # its real path
    key: str
    sources: dict  # source package -> version

    def licences(self, source):
        """The folder of a source package's licence files in the prefix."""
        return os.path.join(self.prefix, "share/licenses", "llvm" if source.startswith("llvm-toolchain") else source)


@dataclass
class Link:
    crt: str  # the zip's folder of the DLL: msvcrt, ucrt or arm64
    build: str
    linker: str  # the programs that built it: the linker the driver ran,
    compiler: str  # the compiler driver,
    resource_compiler: str  # and the resource compiler of its version resource
    linked: list  # Linked, in the order the linker read them
    headers: dict  # Debian package -> headers of it that the DLL's objects were compiled from
    toolchain: object = None  # Toolchain, for a build that links the ARM64 toolchain
    runtime: str = ""  # the C run-time it was built for, AUTOLOGON_CRT: msvcrt or ucrt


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


# The source packages of the toolchains that the traced links read: name -> Toolchain.
_sources = {}


def source_of(name):
    """The source package's name of "src:NAME", else None."""
    return name[4:] if name.startswith("src:") else None


def toolchain_of(name):
    source = source_of(name)
    if source not in _sources:
        raise Error("no toolchain built from the source package %s was traced" % name)
    return _sources[source]


def copyright_file(name):
    """The copyright file of a Debian package, or of a toolchain's source package, as its
    prefix keeps it."""
    source = source_of(name)
    if source is None:
        return "/usr/share/doc/%s/copyright" % name
    return os.path.join(toolchain_of(name).licences(source), "copyright")


@functools.lru_cache(maxsize=None)
def package(name):
    """A Debian package's fields: Package, Version, Architecture, Source, Source-Version; for
    "src:NAME", the source package's as the toolchain's VERSIONS names it."""
    source = source_of(name)
    if source is not None:
        version = toolchain_of(name).sources[source]
        return {"Package": source, "Version": version, "Architecture": "source", "Source": source,
                "Source-Version": version}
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


def cached(build, name):
    """A variable of the build folder's CMake cache."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as stream:
        for line in stream:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise Error("%s/CMakeCache.txt has no %s" % (build, name))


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


TOOLCHAIN_LINK = "arm64-toolchain"


def toolchain(build):
    """The ARM64 toolchain that the build folder links, or None."""
    link = os.path.join(build, TOOLCHAIN_LINK)
    if not os.path.islink(link):
        return None
    prefix = os.path.realpath(link)
    try:
        with open(os.path.join(prefix, ".complete"), encoding="utf-8") as stream:
            key = stream.read().strip()
        with open(os.path.join(prefix, "VERSIONS"), encoding="utf-8") as stream:
            versions = dict(line.split(" ", 1) for line in stream.read().splitlines() if " " in line)
    except OSError as error:
        raise Error("%s is no complete ARM64 toolchain: %s" % (link, error))
    # The script's cache folder is named by the key that its stamp holds.
    if os.path.basename(prefix) != "arm64-toolchain-" + key:
        raise Error("%s is not the toolchain its stamp names, arm64-toolchain-%s" % (prefix, key))
    sources = {name: version for name, version in versions.items() if name != "recipe"}
    if "mingw-w64" not in sources or not any(name.startswith("llvm-toolchain") for name in sources):
        raise Error("%s/VERSIONS names no mingw-w64 and llvm-toolchain source" % prefix)
    found = Toolchain(prefix, key, sources)
    for name in sources:
        if name in _sources and _sources[name] != found:
            raise Error("two ARM64 toolchains in one release: %s and %s" % (_sources[name].prefix, prefix))
        _sources[name] = found
    return found


# What of the toolchain's prefix comes from which of its sources (tools/build-arm64-toolchain.sh
# lays it out): compiler-rt's builtins below lib/clang, LLVM's C++ run-time and unwinder and
# libc++'s headers below the target's folder, and the rest of that folder mingw-w64's.
LLVM_ARCHIVES = re.compile(r"^[^/]+/lib/lib(?:c\+\+|c\+\+abi|c\+\+experimental|unwind)\.a$"
                           r"|^lib/clang/\d+/lib/[^/]+/libclang_rt\.builtins-[\w-]+\.a$")
LLVM_HEADERS = re.compile(r"^[^/]+/include/c\+\+/")
MINGW_FILES = re.compile(r"^[^/]+/(?:lib/[^/]+\.(?:a|o)|include/.+)$")


def toolchain_source(tools, inside):
    """The source package ("src:NAME") of a file at the path inside the toolchain's prefix."""
    llvm = next(name for name in tools.sources if name.startswith("llvm-toolchain"))
    if LLVM_ARCHIVES.match(inside) or LLVM_HEADERS.match(inside):
        return "src:" + llvm
    if MINGW_FILES.match(inside):
        return "src:mingw-w64"
    raise Error("no rule says which source of the ARM64 toolchain %s comes from" % inside)


def in_toolchain(tools, build, path):
    """For a path relative to the build folder, through its arm64-toolchain link: the path inside
    the prefix, or None when it leaves it (clang's own headers, by a link of the prefix's)."""
    if tools is None or not path.startswith(TOOLCHAIN_LINK + "/"):
        return None
    inside = os.path.normpath(path[len(TOOLCHAIN_LINK) + 1:])
    real = os.path.realpath(os.path.join(tools.prefix, inside))
    return inside if real.startswith(tools.prefix + "/") else None


def members(archive):
    """The member names of an archive, in its order, repeated as often as they are."""
    return run(["llvm-ar-19", "t", archive]).splitlines()


def trace(crt, build):
    command, resources = commands(build)
    tools = toolchain(build)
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
    short = {}  # DLL name -> short imports of it taken, in the order the linker read them
    for line in log:
        match = re.match(r"ld\.lld: Reading ([^()\s]+\.(?:o|obj|a|res))$", line)
        if match:
            if match.group(1) not in read:
                read.append(match.group(1))
            continue
        # A short import: lld names the member, which is the DLL's name, without its archive.
        match = re.match(r"ld\.lld: Reading ([^()\s/]+\.dll)$", line, re.I)
        if match:
            short[match.group(1)] = short.get(match.group(1), 0) + 1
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

    # Each DLL's short imports come from the first archive read whose members bear its name, as
    # lld searches them.
    imports = {}  # archive path -> {DLL: count}
    archives = {path: members(os.path.join(build, path)) for path in read if path.endswith(".a")}
    for name, count in short.items():
        source = next((path for path, names in archives.items() if name in names), None)
        if source is None:
            raise Error("no archive that the link of %s read holds the short imports of %s" % (DLL, name))
        imports.setdefault(source, {})[name] = count

    linked = []
    for path in read:
        if path.endswith(".a"):
            chosen = taken.get(os.path.basename(path))
            if not chosen and path not in imports:
                continue  # read, nothing taken: not in the DLL
            entry = Linked(path, sorted(set(chosen or [])), imports=imports.get(path, {}))
        else:
            entry = Linked(path)
        inside = in_toolchain(tools, build, path)
        if inside is not None:
            entry = Linked(inside, entry.members, toolchain_source(tools, inside), entry.imports,
                           os.path.join(tools.prefix, inside))
        linked.append(entry)
    shipped = owners([entry.path for entry in linked if os.path.isabs(entry.path)])
    for entry in linked:
        if os.path.isabs(entry.path):
            if shipped[entry.path] is None:
                raise Error("no Debian package ships %s, which the link of %s read" % (entry.path, DLL))
            entry.package = shipped[entry.path]
    return Link(crt, build, linker, program(command), program(resources), linked,
                headers(build, linked, tools), tools, cached(build, "AUTOLOGON_CRT"))


def headers(build, linked, tools=None):
    """The Debian packages' headers that the DLL's own objects were compiled from."""
    objects = set()  # the project's objects, as ninja names them
    members = set()  # (folder of the project's archive, member)
    for entry in linked:
        if entry.package:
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
    found = {}
    current = None
    for line in run(["ninja", "-C", build, "-t", "deps"]).splitlines():
        if line and not line.startswith(" "):
            current = ours(line.split(": #deps")[0])
        elif current and line.strip().startswith("/"):
            paths.add(line.strip())
        elif current and line.strip().startswith(TOOLCHAIN_LINK + "/"):
            inside = in_toolchain(tools, build, line.strip())
            if inside is None:  # through the prefix's link to clang's headers: dpkg's
                paths.add(os.path.realpath(os.path.join(build, line.strip())))
            else:
                found.setdefault(toolchain_source(tools, inside), set()).add(inside)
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
