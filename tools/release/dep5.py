# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Debian's machine-readable copyright files (DEP-5): paragraphs of fields, a field's
continuation lines indented, " ." for an empty line in a text."""
import re


def paragraphs(text):
    result = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            match = re.match(r"([A-Za-z][\w-]*):[ \t]?(.*)$", line)
            if match and not line[0].isspace():
                name = match.group(1)
                fields[name] = match.group(2).rstrip()
            elif name is not None:
                fields[name] += "\n" + line.rstrip()
        if fields:
            result.append(fields)
    return result


def text_of(value):
    """A field's continuation lines as plain text."""
    lines = value.split("\n")[1:]
    return "\n".join("" if line.strip() == "." else line[1:] if line.startswith(" ") else line
                     for line in lines).strip("\n")


def licence(paragraphs_, name):
    """A licence's text: the stand-alone License paragraph of that name."""
    for fields in paragraphs_:
        if "Files" not in fields and fields.get("License", "").split("\n")[0].strip() == name:
            return text_of(fields["License"])
    return ""


def files_paragraph(paragraphs_, pattern):
    """The Files paragraph that lists the pattern."""
    for fields in paragraphs_:
        if pattern in fields.get("Files", "").split():
            return fields
    return None
