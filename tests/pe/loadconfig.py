# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""An image's load configuration as the loader reads it, with pefile: the security cookie that
the loader seeds, and Control Flow Guard's flags and function table."""
import pefile

# The 64-bit cookie that the loader recognises as unseeded, and replaces.
DEFAULT_COOKIE_64 = 0x00002B992DDFA232

GUARD_CF_INSTRUMENTED = 0x00000100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x00000400
# The high nibble of GuardFlags: how many bytes of metadata follow each table entry's RVA.
GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT = 28


def load_config(pe):
    """The IMAGE_LOAD_CONFIG_DIRECTORY structure, or None when the image has none."""
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]])
    entry = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    return entry.struct if entry is not None else None


def field(config, name):
    """A field of the load configuration, 0 when the record is too short to hold it."""
    return getattr(config, name, 0) if config is not None else 0


def guard_functions(pe, config):
    """The RVAs in Control Flow Guard's function table, in the table's order."""
    table, count = field(config, "GuardCFFunctionTable"), field(config, "GuardCFFunctionCount")
    if not table or not count:
        return []
    stride = 4 + (field(config, "GuardFlags") >> GUARD_CF_FUNCTION_TABLE_SIZE_SHIFT)
    data = pe.get_data(table - pe.OPTIONAL_HEADER.ImageBase, stride * count)
    return [int.from_bytes(data[i:i + 4], "little") for i in range(0, stride * count, stride)]
