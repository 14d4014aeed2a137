# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""THIRD-PARTY-NOTICES: one entry for each work that the DLLs contain (what the linker took,
found by linkage.py) or need at run time (their import tables), with the copyright statements
and licence texts taken from the installed Debian packages' copyright files, from the ARM64
toolchain's copies of its source packages' files, and from GLib's.
A package or an import that no rule here knows stops the release: a notice is never dropped."""
import os
import re

import dep5
import linkage

WIDTH = 98
SYSTEM = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "ucrtbase.dll"}


class Error(Exception):
    pass


def read(path):
    with open(path, encoding="utf-8") as stream:
        return stream.read()


def family(name):
    """Which licence rule a Debian package's files, or a toolchain source's, fall under."""
    copyright_ = read(linkage.copyright_file(name))
    if "GCC RUNTIME LIBRARY EXCEPTION" in copyright_:
        return "gcc"
    if re.search(r"^Upstream-Name: mingw-w64$", copyright_, re.M):
        return "mingw-w64"
    if linkage.package(name)["Source"].startswith("llvm-toolchain"):
        return "llvm"
    raise Error("no notice rule for the Debian package %s, whose files the DLL contains" % name)


# The GCC run-time library a file of GCC's belongs to, as GCC's copyright file lists them.
GCC_LIBRARIES = {"libstdc++.a": "libstdc++", "libssp.a": "libssp", "libgcc.a": "libgcc",
                 "libgcc_eh.a": "libgcc", "crtbegin.o": "libgcc", "crtend.o": "libgcc"}


def paragraph_after(text, marker, count=1):
    """The text from the marker to the end of the count-th paragraph that starts with it."""
    start = text.find(marker)
    if start < 0:
        raise Error("GCC's copyright file has no '%s'" % marker)
    end = start
    for _ in range(count):
        blank = re.compile(r"\n[ \t]*\n").search(text, end)
        end = blank.end() if blank else len(text)
    return text[start:end].strip("\n")


def gcc_texts(name):
    """GCC's copyright and licensing statement for its run-time libraries, and the Runtime Library
    Exception, out of the package's copyright file (the rest is about other parts of GCC)."""
    text = read(linkage.copyright_file(name))
    statement = text[text.index("GCC is Copyright"):] if "GCC is Copyright" in text else ""
    if not statement:
        raise Error("GCC's copyright file has no copyright statement")
    # From the statement to the list of the libraries under the exception, and that list.
    listed = statement.index("The following runtime libraries are licensed")
    statement = statement[:listed] + paragraph_after(statement[listed:], "The following", 2)
    exception = paragraph_after(text, "GCC RUNTIME LIBRARY EXCEPTION", 1)
    exception = text[text.index(exception):]
    weakening = exception.index("2. No Weakening of GCC Copyleft.")
    exception = exception[:weakening] + paragraph_after(exception[weakening:], "2. No Weakening", 2)
    for library in ("libgcc", "libssp", "libstdc++-v3"):
        if library not in statement:
            raise Error("GCC's copyright file does not list %s under the exception" % library)
    return statement.strip() + "\n", exception.strip() + "\n"


# The mingw-w64 paragraphs that cover what the DLL takes: the package's default (the import
# libraries come from its .def files) and its C run-time files' (crt/).
MINGW_PATTERNS = ("*", "mingw-w64-crt/crt/*")


def mingw_texts(name):
    paragraphs = dep5.paragraphs(read(linkage.copyright_file(name)))
    texts = []
    for pattern in MINGW_PATTERNS:
        fields = dep5.files_paragraph(paragraphs, pattern)
        if fields is None:
            raise Error("mingw-w64's copyright file has no paragraph for %s" % pattern)
        short = fields["License"].split("\n")[0].strip()
        body = dep5.text_of(fields["License"]) or dep5.licence(paragraphs, short)
        covered = [p for p in fields["Files"].split() if p.startswith("mingw-w64-crt/") or p == "*"]
        shown = ", ".join(covered[:6]) + (" and %d more" % (len(covered) - 6) if len(covered) > 6 else "")
        holders = "; ".join(line.strip() for line in fields["Copyright"].splitlines() if line.strip())
        texts.append("%s\nCopyright: %s\nLicense: %s\n%s\n" % (
            wrap("Files: " + shown), holders, short, indent(body, 2) if body else ""))
    return texts


def llvm_exception(name):
    paragraphs = dep5.paragraphs(read(linkage.copyright_file(name)))
    fields = dep5.files_paragraph(paragraphs, "*")
    text = dep5.text_of(fields["License"]) if fields else ""
    start = text.find("---- LLVM Exceptions to the Apache 2.0 License ----")
    if start < 0:
        raise Error("%s's copyright file has no LLVM exceptions" % name)
    return "Copyright: %s\n\n%s\n" % (fields["Copyright"].strip(), text[start:].strip())


def glib_texts(prefix):
    copyright_ = os.path.join(prefix, "share/licenses/glib/copyright")
    paragraphs = dep5.paragraphs(read(copyright_))
    fields = dep5.files_paragraph(paragraphs, "*")
    body = dep5.licence(paragraphs, "LGPL-2.1+")
    if fields is None or not body:
        raise Error("%s has no default paragraph or no LGPL-2.1+ text" % copyright_)
    holders = dep5.text_of("\n" + fields["Copyright"]) if "\n" in fields["Copyright"] else fields["Copyright"]
    return "Copyright:\n%s\n\nLicense: LGPL-2.1+\n%s\n" % (indent(holders.strip(), 2), indent(body, 2))


def glib_version(prefix):
    for line in read(os.path.join(prefix, "VERSIONS")).splitlines():
        name, _, version = line.partition(" ")
        if name == "glib2.0":
            return version
    raise Error("%s/VERSIONS does not name glib2.0" % prefix)


def indent(text, width):
    return "\n".join((" " * width + line) if line.strip() else "" for line in text.splitlines())


def wrap(text, width=WIDTH, lead=""):
    words, lines, line = text.split(), [], lead
    for word in words:
        if len(line) + len(word) + (line.strip() != "") > width and line.strip():
            lines.append(line)
            line = " " * len(lead) + word
        else:
            line += (" " if line.strip() else "") + word
    lines.append(line)
    return "\n".join(lines)


def package_line(name):
    info = linkage.package(name)
    if linkage.source_of(name):
        return "Debian source package %s %s, built into the ARM64 toolchain (cache key %s)" % (
            info["Package"], info["Version"], linkage.toolchain_of(name).key)
    return "Debian package %s %s (%s), source %s %s" % (
        info["Package"], info["Version"], info["Architecture"], info["Source"], info["Source-Version"])


# LLVM's run-time archives of the ARM64 toolchain: which of its libraries each is, by the name of
# the folder of the source package that holds its licence file. libc++.a holds libc++abi too
# (LIBCXX_ENABLE_STATIC_ABI_LIBRARY): its members that libc++abi.a also has are libc++abi's.
LLVM_LIBRARIES = ((re.compile(r"^libc\+\+\.a$"), "libcxx"), (re.compile(r"^libc\+\+abi\.a$"), "libcxxabi"),
                  (re.compile(r"^libunwind\.a$"), "libunwind"),
                  (re.compile(r"^libclang_rt\.builtins-[\w-]+\.a$"), "compiler-rt"))
LLVM_NAMES = {"libcxx": "libc++", "libcxxabi": "libc++abi", "libunwind": "libunwind",
              "compiler-rt": "compiler-rt builtins"}


def llvm_members(entry):
    """The LLVM libraries whose code the linker took from an archive of the ARM64 toolchain:
    library folder name -> its members, in the order of LLVM_NAMES."""
    base = os.path.basename(entry.path)
    library = next((name for pattern, name in LLVM_LIBRARIES if pattern.match(base)), None)
    if library is None:
        raise Error("no notice rule for %s, a file of LLVM's" % entry.path)
    by_library = {library: list(entry.members)}
    if library == "libcxx":
        abi = set(linkage.members(os.path.join(os.path.dirname(entry.file), "libc++abi.a")))
        by_library = {"libcxx": [m for m in entry.members if m not in abi],
                      "libcxxabi": [m for m in entry.members if m in abi]}
    return {name: by_library[name] for name in LLVM_NAMES if by_library.get(name)}


LLVM_THIRD_PARTIES = "Software from third parties included in the LLVM Project:"


def llvm_licence(toolchain, library):
    """A library's LICENSE.TXT as the toolchain's prefix keeps it from the llvm source, cut where
    the Apache License with LLVM's exceptions ends and the library's own notes begin."""
    text = read(os.path.join(toolchain.licences(next(
        s for s in toolchain.sources if s.startswith("llvm-toolchain"))), "%s-LICENSE.TXT" % library))
    cut = text.find(LLVM_THIRD_PARTIES)
    if cut < 0 or "---- LLVM Exceptions to the Apache 2.0 License ----" not in text[:cut]:
        raise Error("%s's licence file in %s has no LLVM exceptions or no third-party section"
                    % (library, toolchain.prefix))
    # The line of "=" above the cut belongs to what follows it.
    common = text[:cut].rstrip("\n")
    rule = common.rsplit("\n", 1)[-1]
    if set(rule) == {"="}:
        common, cut = common[:-len(rule)].rstrip("\n"), cut - len(rule) - 1
    return common.strip("\n") + "\n", text[cut:].strip("\n") + "\n"


# dlltool's names for an import library's members: its head, its tail, one stub per function.
IMPORT_STUB = re.compile(r"^(?!lib(?:32|64)_)lib[\w.+-]+?(?:h|t|s\d{5})\.o$")


def taken(entry):
    name = os.path.basename(entry.path)
    if not entry.members and not entry.imports:
        return name
    stubs = [m for m in entry.members if IMPORT_STUB.match(m)]
    code = [m for m in entry.members if m not in stubs]
    parts = code + (["%d import stubs" % len(stubs)] if stubs else [])
    # lld's short imports: each the name of one function of the DLL, no code.
    parts += ["%d short imports of %s" % (count, dll) for dll, count in entry.imports.items()]
    return "%s(%s)" % (name, ", ".join(parts))


def listed(words):
    words = list(words)
    return words[0] if len(words) == 1 else "%s and %s" % (", ".join(words[:-1]), words[-1])


def dlls(folders):
    return listed("%s/autoLogon.dll" % folder for folder in folders)


def taken_of_llvm(entry):
    """An LLVM archive's members, by the library whose code each is when it holds more than one."""
    by_library = llvm_members(entry)
    if len(by_library) == 1:
        return taken(entry)
    return "%s(%s)" % (os.path.basename(entry.path), "; ".join(
        "%s's %s" % (LLVM_NAMES[name], ", ".join(members)) for name, members in by_library.items()))


def files_line(per_crt, show=taken):
    """What was taken, per DLL, once for the DLLs that agree; a DLL that takes nothing of it
    is not named."""
    rendered = {}
    for crt, entries in per_crt.items():
        if entries:
            rendered.setdefault("; ".join(show(e) for e in entries), []).append(crt)
    return [wrap("Linked into %s: %s" % (dlls(crts), text), lead="  ") for text, crts in rendered.items()]


def glib_line(glib):
    """GLib's source, which every build's GLib must share: its version, and its copyright file's
    prefix (the first build's)."""
    versions = {folder: glib_version(prefix) for folder, prefix in glib.items()}
    if len(set(versions.values())) != 1:
        raise Error("the DLLs link GLib built from different sources: %s" % versions)
    return next(iter(versions.values())), next(iter(glib.values()))


def render(version, links, imports, glib):
    """links: the zip's folder of each DLL -> linkage.Link; imports: folder -> the DLL names its
    DLL imports; glib: folder -> the GLib prefix that its build linked."""
    folders = list(links)
    contained = {}  # title -> {"packages": set, "files": {crt: [Linked]}, "licence": key}
    llvm = {}  # folder -> the LLVM archives linked into its DLL
    runtime = {}  # LLVM library linked in -> the toolchain it came from
    for crt, link in links.items():
        for entry in link.linked:
            if not entry.package:
                continue
            kind = family(entry.package)
            if kind == "gcc":
                base = os.path.basename(entry.path)
                if base not in GCC_LIBRARIES:
                    raise Error("no notice rule for %s, a file of GCC's" % entry.path)
                title, key = GCC_LIBRARIES[base], "gcc"
            elif kind == "mingw-w64":
                title, key = "mingw-w64: import libraries and C run-time files", "mingw-w64"
            else:
                if link.toolchain is None or not linkage.source_of(entry.package):
                    raise Error("no notice rule for %s, a file of LLVM's that no toolchain of ours built" % entry.path)
                libraries = llvm_members(entry)
                title, key = "LLVM: " + listed(LLVM_NAMES[name] for name in libraries), "llvm"
                for name in libraries:
                    runtime[name] = link.toolchain
                llvm.setdefault(crt, []).append(entry)
            item = contained.setdefault(title, {"packages": set(), "files": {}, "licence": key})
            item["packages"].add(entry.package)
            item["files"].setdefault(crt, []).append(entry)
    for item in contained.values():
        for crt in links:
            item["files"].setdefault(crt, [])
    # Each build's run-time: GCC's where the toolchain is Debian's, LLVM's in the ARM64 toolchain.
    for crt, link in links.items():
        expected = "llvm" if link.toolchain else "gcc"
        if not any(item["files"][crt] for item in contained.values() if item["licence"] == expected):
            raise Error("nothing of %s's run-time is linked into %s/autoLogon.dll: the rules here expect it"
                        % ("LLVM" if expected == "llvm" else "GCC", crt))

    headers = {}
    for link in links.values():
        for name, paths in link.headers.items():
            headers.setdefault(name, set()).update(paths)
    header_kinds = {name: family(name) for name in headers}

    needed = {}
    for crt, names in imports.items():
        for name in names:
            needed.setdefault(name, []).append(crt)
    for name in needed:
        lower = name.lower()
        if not (lower in SYSTEM or lower.startswith("api-ms-win-crt-") or lower in ("halvik.dll", "libglib-2.0-0.dll")):
            raise Error("no notice rule for the imported %s" % name)

    def packages_of(key):
        return sorted({p for item in contained.values() if item["licence"] == key for p in item["packages"]})

    gcc_packages = packages_of("gcc")
    mingw_packages = packages_of("mingw-w64")
    clang_headers = sorted(name for name, kind in header_kinds.items()
                           if kind == "llvm" and not linkage.source_of(name))
    glib_source, glib_prefix = glib_line(glib)

    # The licence sections, lettered in this order, each only when something needs it.
    sections = [key for key, present in (("gcc", gcc_packages), ("mingw-w64", mingw_packages),
                                          ("llvm", clang_headers), ("llvm-runtime", runtime), ("glib", True))
                if present]
    letter = {key: chr(ord("A") + number) for number, key in enumerate(sections)}

    out = []
    add = out.append
    add("Third-party notices for autoLogon %s" % version)
    add("")
    add(wrap("autoLogon.dll, in %s, is the autoLogon authors' work under the Apache License 2.0 "
             "(LICENSE). Each DLL also contains parts of the works in entries 1 to %d that name it, "
             "linked in statically, and of the headers in entry %d, compiled in; it needs at run "
             "time the DLLs of the entries after them, which are not in this zip. The licence "
             "texts follow the entries." % (listed("%s/" % f for f in folders), len(contained),
                                            len(contained) + 1)))
    add("")
    order = sorted(contained, key=lambda t: (sections.index(contained[t]["licence"]
                                                            if contained[t]["licence"] != "llvm"
                                                            else "llvm-runtime"), t))
    titles = order + ["Headers compiled into the DLL's code",
                      "GLib %s (libglib-2.0-0.dll), at run time, not shipped" % glib_source.split("-")[0],
                      "halvik.dll, at run time, not shipped",
                      "Windows' DLLs, at run time, not shipped"]
    for number, title in enumerate(titles, 1):
        add("  %2d. %s" % (number, title))
    add("")
    gcc_only = [crt for crt in folders if crt not in llvm]
    if gcc_only:
        reads = sorted({e.path for crt in gcc_only for e in links[crt].linked if e.package})
        linkers = sorted({links[crt].linker for crt in gcc_only})
        add(wrap("Nothing of LLVM's is linked into %s: of the %d toolchain files that the linker "
                 "(%s, %s) took code or data from, none belongs to an LLVM package: no compiler-rt "
                 "builtins, libunwind or libc++. The clang driver links GCC's libgcc and libstdc++ "
                 "for this target. Only clang's headers reach the code (entry %d)."
                 % (dlls(gcc_only), len(reads), ", ".join(linkers),
                    package_line(linkage.owner(linkers[0])).split(" (")[0], len(order) + 1)))
        add("")
    for crt, entries in llvm.items():
        toolchain = links[crt].toolchain
        add(wrap("Into %s the linker (%s, %s) took LLVM's C++ run-time from the ARM64 toolchain, which "
                 "is built from Debian's source packages (%s) for Debian's clang: no GCC builds for "
                 "ARM64 Windows, so there is no libgcc or libstdc++ to take instead. Its files are "
                 "named by their paths in the toolchain's prefix, cache key %s: %s."
                 % (dlls([crt]), links[crt].linker, package_line(linkage.owner(links[crt].linker)).split(" (")[0],
                    ", ".join("%s %s" % item for item in sorted(toolchain.sources.items())), toolchain.key,
                    ", ".join(e.path for e in entries))))
        add("")

    # The entries in the order of the list above, each under its number and title.
    headings = iter(enumerate(titles, 1))

    def heading():
        number, title = next(headings)
        add("=" * WIDTH)
        add("%d. %s" % (number, title))
        return title

    for _ in order:
        title = heading()
        item = contained[title]
        for name in sorted(item["packages"]):
            add(wrap(package_line(name), lead="  "))
        out.extend(files_line(item["files"], taken_of_llvm if item["licence"] == "llvm" else taken))
        if item["licence"] == "gcc":
            add(wrap("Licence: GPL-3.0-or-later WITH GCC-exception-3.1: GCC's statement and the GCC "
                     "Runtime Library Exception, version 3.1, are in section %s below. The exception "
                     "lets the DLL, compiled by an eligible compilation process, be conveyed under "
                     "terms of the autoLogon authors' choice; the GNU GPL version 3 itself is at "
                     "https://www.gnu.org/licenses/gpl-3.0.txt and below, as /usr/share/common-licenses/GPL-3."
                     % letter["gcc"], lead="  "))
        elif item["licence"] == "mingw-w64":
            code = any(not IMPORT_STUB.match(m) for entries in item["files"].values() for e in entries
                       for m in e.members)
            add(wrap("Licence: mingw-w64's terms for these files, from its copyright file, in "
                     "section %s below: ZPL-2.1 for the package as a whole (the import libraries), "
                     "whose clause 2 asks for this notice in a binary distribution%s." % (
                         letter["mingw-w64"], ", and public domain for its C run-time files" if code else ""),
                     lead="  "))
        else:
            libraries = [name for name in LLVM_NAMES if any(
                name in llvm_members(entry) for entries in item["files"].values() for entry in entries)]
            add(wrap("Licence: Apache-2.0 WITH LLVM-exception: the licence file%s of %s, from the llvm "
                     "source package, %s in section %s below. The exception lets portions embedded "
                     "in the DLL's object form be redistributed without the licence's notice "
                     "conditions; the notice is here all the same."
                     % ("s" if len(libraries) > 1 else "", listed(LLVM_NAMES[name] for name in libraries),
                        "are" if len(libraries) > 1 else "is", letter["llvm-runtime"]), lead="  "))
        add("")

    heading()
    add(wrap("The DLL's own objects were compiled from these packages' headers; what of them reaches "
             "the code (inline functions, templates, macros) is under the package's licence:", lead="  "))
    for name in sorted(headers):
        kind = header_kinds[name]
        if kind == "llvm" and linkage.source_of(name):
            terms = ("libc++'s headers, Apache-2.0 WITH LLVM-exception, whose exception lets portions "
                     "embedded in object form be redistributed without the licence's notice "
                     "conditions (section %s)" % letter["llvm-runtime"])
        elif kind == "llvm":
            terms = ("clang's own headers, Apache-2.0 WITH LLVM-exception: the exception lets portions "
                     "embedded in object form be redistributed without the licence's notice "
                     "conditions (section %s)" % letter["llvm"])
        elif kind == "gcc":
            terms = ("libstdc++'s headers, covered by the GCC Runtime Library Exception (section %s)"
                     % letter["gcc"])
        else:
            terms = "mingw-w64's headers, public domain for the most part (section %s)" % letter["mingw-w64"]
        add(wrap("%s: %d headers; %s" % (package_line(name), len(headers[name]), terms), lead="  - "))
    add("")

    heading()
    arm64 = [crt for crt in folders if links[crt].toolchain]
    add(wrap("The DLL imports libglib-2.0-0.dll, GLib 2.74's DLL, which the host ships and loads; "
             "it is not in this zip. The DLL was linked against GLib's import library and headers "
             "built from Debian's source package glib2.0 %s%s. GLib is under the GNU Lesser General "
             "Public License, version 2.1 or later (LGPL-2.1-or-later); its copyright statement, "
             "from that source's copyright file, is in section %s below."
             % (glib_source, ", for %s with the ARM64 toolchain" % dlls(arm64) if arm64 else "",
                letter["glib"]), lead="  "))
    add("")

    heading()
    add(wrap("halvik.dll is the host's own library, which the host service ships; it is not in this "
             "zip, and its terms are the host's.", lead="  "))
    add("")

    system = sorted((n for n in needed if n.lower() not in ("halvik.dll", "libglib-2.0-0.dll")), key=str.lower)
    heading()
    add(wrap("Part of Windows, under its terms: " + ", ".join(
        "%s (%s)" % (n, ", ".join(needed[n]) if len(needed[n]) < len(imports) else "all")
        for n in system)
        + ". The C run-time's DLL is the system's: msvcrt.dll, or ucrtbase.dll through the "
          "api-ms-win-crt-* sets.", lead="  "))
    add("")

    if gcc_packages:
        statement, exception = gcc_texts(gcc_packages[0])
        add("=" * WIDTH)
        gcc_libraries = sorted(title for title, item in contained.items() if item["licence"] == "gcc")
        add("%s. GCC's run-time libraries (%s), from the copyright file of %s"
            % (letter["gcc"], ", ".join(gcc_libraries), gcc_packages[0]))
        add("")
        add(statement)
        add(exception)
    if mingw_packages:
        # The same text once, from each package or source that has it.
        texts = {}
        for name in mingw_packages:
            texts.setdefault(tuple(mingw_texts(name)), []).append(name)
        for text, names in texts.items():
            add("=" * WIDTH)
            add(wrap("%s. mingw-w64, from the copyright file of %s" % (letter["mingw-w64"], listed(
                "Debian's source package %s (the ARM64 toolchain's)" % linkage.source_of(n)
                if linkage.source_of(n) else n for n in names))))
            add("")
            for paragraph in text:
                add(paragraph)
    if clang_headers:
        add("=" * WIDTH)
        add("%s. LLVM's licence exceptions, from the copyright file of %s" % (letter["llvm"], clang_headers[0]))
        add("")
        add(wrap("LLVM is under the Apache License 2.0 (the text in LICENSE), with these exceptions:"))
        add("")
        add(llvm_exception(clang_headers[0]))
    if runtime:
        add("=" * WIDTH)
        toolchains = sorted({t.key for t in runtime.values()})
        sources = sorted({"%s %s" % (s, v) for t in runtime.values() for s, v in t.sources.items()
                          if s.startswith("llvm-toolchain")})
        add(wrap("%s. LLVM's run-time libraries (%s), from Debian's source package %s, as the ARM64 "
                 "toolchain (%s) keeps their licence files" % (letter["llvm-runtime"], listed(
                     LLVM_NAMES[name] for name in LLVM_NAMES if name in runtime), listed(sources), listed(toolchains))))
        add("")
        copyright_ = linkage.copyright_file("src:" + sources[0].split(" ")[0])
        fields = dep5.files_paragraph(dep5.paragraphs(read(copyright_)), "*")
        if fields is None:
            raise Error("%s has no default paragraph" % copyright_)
        add("Copyright: %s" % fields["Copyright"].strip())
        add("")
        licences = {name: llvm_licence(runtime[name], name) for name in LLVM_NAMES if name in runtime}
        commons = {}
        for name, (common, _) in licences.items():
            commons.setdefault(common, []).append(name)
        for common, names in commons.items():
            add(wrap("The licence of %s, the Apache License 2.0 with LLVM's exceptions, from %s:" % (
                listed(LLVM_NAMES[n] for n in names), listed("%s/LICENSE.TXT" % n for n in names))))
            add("")
            add(common)
        for name, (_, own) in licences.items():
            add(wrap("The rest of %s/LICENSE.TXT, %s's: third-party software and LLVM's legacy licence:"
                     % (name, LLVM_NAMES[name])))
            add("")
            add(own)
    add("=" * WIDTH)
    add("%s. GLib, from the copyright file of Debian's source package glib2.0 %s" % (letter["glib"], glib_source))
    add("")
    add(glib_texts(glib_prefix))
    add_common_licences(out, chr(ord("A") + len(sections)))
    return "\n".join(out).rstrip("\n") + "\n"


COMMON_LICENCE = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])")


def add_common_licences(out, first):
    """The licence texts that the quoted copyright files refer to on a Debian system, under
    /usr/share/common-licenses, as sections of their own, lettered from first: the zip carries
    what it refers to."""
    texts = {}  # the file's real path -> the names it was referred to by
    for name in COMMON_LICENCE.findall("\n".join(out)):
        path = os.path.realpath("/usr/share/common-licenses/" + name)
        if not os.path.isfile(path):
            raise Error("the notices refer to /usr/share/common-licenses/%s, which is not on this machine" % name)
        texts.setdefault(path, []).append(name)
    for number, (path, names) in enumerate(sorted(texts.items()), ord(first)):
        shown = ", ".join("/usr/share/common-licenses/%s" % n for n in sorted(set(names)))
        out.append("=" * WIDTH)
        out.append(wrap("%s. %s, as the texts above refer to it (%s)" % (chr(number), os.path.basename(path), shown)))
        out.append("")
        out.append(read(path).rstrip("\n"))
