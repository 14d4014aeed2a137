# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""THIRD-PARTY-NOTICES: one entry for each work that the DLLs contain (what the linker took,
found by linkage.py) or need at run time (their import tables), with the copyright statements
and licence texts taken from the installed Debian packages' copyright files and GLib's.
A package or an import that no rule here knows stops the release: a notice is never dropped."""
import os
import re

import dep5
import linkage

DOC = "/usr/share/doc/%s/copyright"
WIDTH = 98
SYSTEM = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "ucrtbase.dll"}


class Error(Exception):
    pass


def read(path):
    with open(path, encoding="utf-8") as stream:
        return stream.read()


def family(name):
    """Which licence rule a Debian package's files fall under."""
    copyright_ = read(DOC % name)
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
    text = read(DOC % name)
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
    paragraphs = dep5.paragraphs(read(DOC % name))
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
    paragraphs = dep5.paragraphs(read(DOC % name))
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
    return "Debian package %s %s (%s), source %s %s" % (
        info["Package"], info["Version"], info["Architecture"], info["Source"], info["Source-Version"])


# dlltool's names for an import library's members: its head, its tail, one stub per function.
IMPORT_STUB = re.compile(r"^(?!lib(?:32|64)_)lib[\w.+-]+?(?:h|t|s\d{5})\.o$")


def taken(entry):
    name = os.path.basename(entry.path)
    if not entry.members:
        return name
    stubs = [m for m in entry.members if IMPORT_STUB.match(m)]
    code = [m for m in entry.members if m not in stubs]
    parts = code + (["%d import stubs" % len(stubs)] if stubs else [])
    return "%s(%s)" % (name, ", ".join(parts))


def files_line(per_crt):
    """What was taken, per run-time, or once when both agree."""
    rendered = {crt: "; ".join(taken(e) for e in entries) for crt, entries in per_crt.items()}
    if len(set(rendered.values())) == 1:
        return [wrap("Linked into both DLLs: " + next(iter(rendered.values())), lead="  ")]
    return [wrap("Linked into %s/autoLogon.dll: %s" % (crt, text), lead="  ") for crt, text in rendered.items()]


def render(version, links, imports, glib_prefix):
    """links: run-time -> linkage.Link; imports: run-time -> the DLL names its DLL imports."""
    contained = {}  # (order, title) -> {"packages": set, "files": {crt: [Linked]}, "licence": key}
    llvm_files = []
    for crt, link in links.items():
        for entry in link.linked:
            if not entry.package:
                continue
            kind = family(entry.package)
            if kind == "gcc":
                base = os.path.basename(entry.path)
                if base not in GCC_LIBRARIES:
                    raise Error("no notice rule for %s, a file of GCC's" % entry.path)
                title, key = GCC_LIBRARIES[base], "A"
            elif kind == "mingw-w64":
                title, key = "mingw-w64: import libraries and C run-time files", "B"
            else:
                title, key = "LLVM: " + entry.package, "C"
                llvm_files.append(entry.path)
            item = contained.setdefault(title, {"packages": set(), "files": {}, "licence": key})
            item["packages"].add(entry.package)
            item["files"].setdefault(crt, []).append(entry)
    for item in contained.values():
        for crt in links:
            item["files"].setdefault(crt, [])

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

    gcc_package = next((p for item in contained.values() if item["licence"] == "A" for p in sorted(item["packages"])), None)
    if gcc_package is None:
        raise Error("nothing of GCC's run-time is linked in: the rules here expect it")
    mingw_package = next(p for item in contained.values() if item["licence"] == "B" for p in sorted(item["packages"]))
    clang_headers = [name for name, kind in header_kinds.items() if kind == "llvm"]

    out = []
    add = out.append
    add("Third-party notices for autoLogon %s" % version)
    add("")
    add(wrap("autoLogon.dll, in msvcrt/ and ucrt/, is the autoLogon authors' work under the Apache "
             "License 2.0 (LICENSE). Each DLL also contains parts of the works in entries 1 to %d, "
             "linked in statically, and of the headers in entry %d, compiled in; it needs at run "
             "time the DLLs of the entries after them, which are not in this zip. The licence "
             "texts follow the entries." % (len(contained), len(contained) + 1)))
    add("")
    order = sorted(contained, key=lambda t: (contained[t]["licence"], t))
    titles = order + ["Headers compiled into the DLL's code",
                      "GLib %s (libglib-2.0-0.dll), at run time, not shipped" % glib_version(glib_prefix).split("-")[0],
                      "halvik.dll, at run time, not shipped",
                      "Windows' DLLs, at run time, not shipped"]
    for number, title in enumerate(titles, 1):
        add("  %2d. %s" % (number, title))
    add("")
    if llvm_files:
        add(wrap("LLVM's files linked in: " + ", ".join(llvm_files)))
    else:
        reads = sorted({e.path for link in links.values() for e in link.linked if e.package})
        linkers = sorted({link.linker for link in links.values()})
        add(wrap("Nothing of LLVM's is linked into the DLLs: of the %d toolchain files that the linker "
                 "(%s, %s) took code or data from, none belongs to an LLVM package: no compiler-rt "
                 "builtins, libunwind or libc++. The clang driver links GCC's libgcc and libstdc++ "
                 "for this target. Only clang's headers reach the DLL's code (entry %d)."
                 % (len(reads), ", ".join(linkers), package_line(linkage.owner(linkers[0])).split(" (")[0],
                    len(order) + 1)))
    add("")

    # The entries in the order of the list above, each under its number and title.
    headings = iter(enumerate(titles, 1))

    def heading():
        number, title = next(headings)
        add("=" * WIDTH)
        add("%d. %s" % (number, title))
        return title

    for _ in order:
        item = contained[heading()]
        for name in sorted(item["packages"]):
            add(wrap(package_line(name), lead="  "))
        out.extend(files_line(item["files"]))
        if item["licence"] == "A":
            add(wrap("Licence: GPL-3.0-or-later WITH GCC-exception-3.1: GCC's statement and the GCC "
                     "Runtime Library Exception, version 3.1, are in section A below. The exception "
                     "lets the DLL, compiled by an eligible compilation process, be conveyed under "
                     "terms of the autoLogon authors' choice; the GNU GPL version 3 itself is at "
                     "https://www.gnu.org/licenses/gpl-3.0.txt and below, as /usr/share/common-licenses/GPL-3.",
                     lead="  "))
        elif item["licence"] == "B":
            code = any(not IMPORT_STUB.match(m) for entries in item["files"].values() for e in entries
                       for m in e.members)
            add(wrap("Licence: mingw-w64's terms for these files, from its copyright file, in "
                     "section B below: ZPL-2.1 for the package as a whole (the import libraries), "
                     "whose clause 2 asks for this notice in a binary distribution%s." % (
                         ", and public domain for its C run-time files" if code else ""), lead="  "))
        else:
            add("  Licence: see the package's copyright file, in section C below.")
        add("")

    heading()
    add(wrap("The DLL's own objects were compiled from these packages' headers; what of them reaches "
             "the code (inline functions, templates, macros) is under the package's licence:", lead="  "))
    for name in sorted(headers):
        kind = header_kinds[name]
        terms = {"gcc": "libstdc++'s headers, covered by the GCC Runtime Library Exception (section A)",
                 "mingw-w64": "mingw-w64's headers, public domain for the most part (section B)",
                 "llvm": "clang's own headers, Apache-2.0 WITH LLVM-exception: the exception lets "
                         "portions embedded in object form be redistributed without the licence's "
                         "notice conditions (section C)"}[kind]
        add(wrap("%s: %d headers; %s" % (package_line(name), len(headers[name]), terms), lead="  - "))
    add("")

    glib = glib_version(glib_prefix)
    heading()
    add(wrap("The DLL imports libglib-2.0-0.dll, GLib 2.74's DLL, which the host ships and loads; "
             "it is not in this zip. The DLL was linked against GLib's import library and headers "
             "built from Debian's source package glib2.0 %s. GLib is under the GNU Lesser General "
             "Public License, version 2.1 or later (LGPL-2.1-or-later); its copyright statement, "
             "from that source's copyright file, is in section D below." % glib, lead="  "))
    add("")

    heading()
    add(wrap("halvik.dll is the host's own library, which the host service ships; it is not in this "
             "zip, and its terms are the host's.", lead="  "))
    add("")

    system = sorted((n for n in needed if n.lower() not in ("halvik.dll", "libglib-2.0-0.dll")), key=str.lower)
    heading()
    add(wrap("Part of Windows, under its terms: " + ", ".join(
        "%s (%s)" % (n, " and ".join(needed[n]) if len(needed[n]) < len(imports) else "both") for n in system)
        + ". The C run-time's DLL is the system's: msvcrt.dll, or ucrtbase.dll through the "
          "api-ms-win-crt-* sets.", lead="  "))
    add("")

    statement, exception = gcc_texts(gcc_package)
    add("=" * WIDTH)
    gcc_libraries = sorted(title for title, item in contained.items() if item["licence"] == "A")
    add("A. GCC's run-time libraries (%s), from the copyright file of %s" % (", ".join(gcc_libraries), gcc_package))
    add("")
    add(statement)
    add(exception)
    add("=" * WIDTH)
    add("B. mingw-w64, from the copyright file of %s" % mingw_package)
    add("")
    for text in mingw_texts(mingw_package):
        add(text)
    add("=" * WIDTH)
    if clang_headers or llvm_files:
        name = sorted(clang_headers)[0] if clang_headers else linkage.owner(llvm_files[0])
        add("C. LLVM's licence exceptions, from the copyright file of %s" % name)
        add("")
        add(wrap("LLVM is under the Apache License 2.0 (the text in LICENSE), with these exceptions:"))
        add("")
        add(llvm_exception(name))
        add("=" * WIDTH)
    add("D. GLib, from the copyright file of Debian's source package glib2.0 %s" % glib)
    add("")
    add(glib_texts(glib_prefix))
    add_common_licences(out)
    return "\n".join(out).rstrip("\n") + "\n"


COMMON_LICENCE = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])")


def add_common_licences(out):
    """The licence texts that the quoted copyright files refer to on a Debian system, under
    /usr/share/common-licenses, as sections of their own: the zip carries what it refers to."""
    texts = {}  # the file's real path -> the names it was referred to by
    for name in COMMON_LICENCE.findall("\n".join(out)):
        path = os.path.realpath("/usr/share/common-licenses/" + name)
        if not os.path.isfile(path):
            raise Error("the notices refer to /usr/share/common-licenses/%s, which is not on this machine" % name)
        texts.setdefault(path, []).append(name)
    for number, (path, names) in enumerate(sorted(texts.items()), ord("E")):
        shown = ", ".join("/usr/share/common-licenses/%s" % n for n in sorted(set(names)))
        out.append("=" * WIDTH)
        out.append(wrap("%s. %s, as the texts above refer to it (%s)" % (chr(number), os.path.basename(path), shown)))
        out.append("")
        out.append(read(path).rstrip("\n"))
