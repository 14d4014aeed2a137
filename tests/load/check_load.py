#!/usr/bin/env python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""What loading and freeing autoLogon.dll does, read from Wine's debug output of
autologon_load_probe, which loads and frees it with the host library already loaded:

- the calls that cross from the plug-in into another DLL (+relay: each call's return address lies
  in the plug-in's image): exactly DisableThreadLibraryCalls while LoadLibraryW runs, none while
  FreeLibrary runs;
- the DLLs loaded and unloaded meanwhile (+loaddll): the plug-in alone;
- the stack guard that the loader seeded, read at the load configuration's security cookie: in
  up to six processes, more than one value, none the image's default;
- every handler in the descriptor's rows, which the host calls through a pointer, in Control
  Flow Guard's function table;
- no TLS callback: none in the image's TLS directory (the ARM64 image has one, for libc++abi's
  per-thread globals), and none of the plug-in's called by the loader (+relay) in either span.

  check_load.py --emulator WINE_RUN --probe EXE --plugin DLL
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "pe"))
import loadconfig  # noqa: E402
import pefile  # noqa: E402

DEFAULT_COOKIE = 0x00002B992DDFA232
AT_LOAD = ["KERNEL32.DisableThreadLibraryCalls"]
AT_FREE = []

MARK = re.compile(r'(?P<thread>[0-9a-f]{4}):warn:debugstr:OutputDebugStringA "autologon-probe: (?P<mark>[a-z ]+)"')
CALL = re.compile(r"(?P<thread>[0-9a-f]{4}):Call (?P<function>[\w.@]+)\(.*\) ret=(?P<ret>[0-9a-f]+)")
ENTRY = re.compile(r'(?P<thread>[0-9a-f]{4}):Call PE DLL \(proc=[0-9A-F]+,module=[0-9A-F]+ L"(?P<dll>[^"]+)",'
                   r"reason=(?P<reason>\w+),")
LOADED = re.compile(r'(?P<thread>[0-9a-f]{4}):trace:loaddll:\w+ (?P<what>Loaded|Unloaded module) L"(?P<dll>[^"]+)"')
MODULE = re.compile(r"module 0x(?P<base>[0-9a-f]+) size 0x(?P<size>[0-9a-f]+)")
GUARD_PROCESSES = 6
GUARD = re.compile(r"guard (?:0x(?P<value>[0-9a-f]+)|none)")
HANDLER = re.compile(r"handler (?P<name>\S+) 0x(?P<rva>[0-9a-f]+)")
TLS_CALLBACK = re.compile(r"(?P<thread>[0-9a-f]{4}):Call TLS callback \(proc=[0-9A-Fa-f]+,module=(?P<module>[0-9A-Fa-f]+),")
HANDLERS = 5  # four commands and the capabilities signal

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def dll_name(path):
    return path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()


def windows(stderr):
    """{"load": [lines], "free": [lines]}: the probe thread's lines between its marks."""
    spans, current, thread = {"load": [], "free": []}, None, None
    for line in stderr.splitlines():
        mark = MARK.match(line)
        if mark:
            what, _, edge = mark["mark"].partition(" ")
            current = what if edge == "begins" else None
            thread = mark["thread"]
            continue
        if current and line.startswith(thread + ":"):
            spans[current].append(line)
    return spans


def probe(args, environment):
    result = subprocess.run([args.emulator, args.probe, args.plugin], capture_output=True, text=True,
                            env=environment)
    module, guard = MODULE.search(result.stdout), GUARD.search(result.stdout)
    if not check(result.returncode == 0 and module and guard,
                 "the probe loaded and freed the plug-in (status %d)" % result.returncode):
        sys.stdout.write(result.stdout)
        sys.stdout.write("\n".join(result.stderr.splitlines()[-20:]) + "\n")
        return None
    base = int(module["base"], 16)
    return {"range": (base, base + int(module["size"], 16)),
            "guard": int(guard["value"], 16) if guard["value"] else None,
            "handlers": {m["name"]: int(m["rva"], 16) for m in HANDLER.finditer(result.stdout)},
            "spans": windows(result.stderr)}


def tls_callbacks(image):
    """The image's TLS directory, described, and the callbacks its list names."""
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
    tls = getattr(image, "DIRECTORY_ENTRY_TLS", None)
    if tls is None:
        return "no TLS directory", []
    base, at = image.OPTIONAL_HEADER.ImageBase, tls.struct.AddressOfCallBacks
    callbacks = []
    while at and image.get_qword_at_rva(at - base + 8 * len(callbacks)):
        callbacks.append(image.get_qword_at_rva(at - base + 8 * len(callbacks)))
    return "a TLS directory whose callback list is at 0x%x" % at, callbacks


def crossing_calls(lines, image):
    low, high = image
    return [m["function"] for m in map(CALL.match, lines) if m and low <= int(m["ret"], 16) < high]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--plugin", required=True)
    args = parser.parse_args()
    plugin = dll_name(args.plugin.replace("/", "\\"))

    traced = dict(os.environ, WINEDEBUG="-all,+relay,+loaddll,+debugstr")
    first = probe(args, traced)
    if first is None:
        return 1
    for span, expected, reason in (("load", AT_LOAD, "PROCESS_ATTACH"), ("free", AT_FREE, "PROCESS_DETACH")):
        lines = first["spans"][span]
        entered = [m for m in map(ENTRY.match, lines) if m and dll_name(m["dll"]) == plugin]
        # Without the entry point's call in the span, an empty list of calls would prove nothing.
        if not check([m["reason"] for m in entered] == [reason],
                     "%s: the loader calls the plug-in's entry point once, %s (%s)" % (
                         span, reason, ", ".join(m["reason"] for m in entered) or "not seen")):
            continue
        calls = crossing_calls(lines, first["range"])
        check(calls == expected, "%s: calls from the plug-in into other DLLs: %s (expected %s)" % (
            span, ", ".join(calls) or "none", ", ".join(expected) or "none"))
        called = [m["module"] for m in map(TLS_CALLBACK.match, lines)
                  if m and first["range"][0] <= int(m["module"], 16) < first["range"][1]]
        check(not called, "%s: the loader calls %d TLS callbacks of the plug-in" % (span, len(called)))
        moved = [(m["what"].split()[0], dll_name(m["dll"])) for m in map(LOADED.match, lines) if m]
        wanted = [("Loaded" if span == "load" else "Unloaded", plugin)]
        check(moved == wanted, "%s: DLLs loaded or unloaded: %s (expected the plug-in alone)" % (
            span, ", ".join("%s %s" % pair for pair in moved) or "none"))

    # Wine seeds a process's guards from its tick count and process id (ntdll's loader.c), a
    # small space: 60 processes in a row take about 48 values, and two in a row can meet on one.
    # Processes follow until one differs; GUARD_PROCESSES on one value means that the guard is
    # not seeded per process.
    guards = [first["guard"]]
    while len(guards) < GUARD_PROCESSES and len(set(guards)) == 1:
        other = probe(args, dict(os.environ, WINEDEBUG="-all"))
        if other is None:
            return 1
        guards.append(other["guard"])
    shown = ", ".join("none" if g is None else "0x%016x" % g for g in guards)
    check(None not in guards, "the image has a security cookie for the stack guard: %s" % shown)
    check(DEFAULT_COOKIE not in guards, "the loader replaced the default guard 0x%016x in every process"
          % DEFAULT_COOKIE)
    check(len(set(guards)) > 1, "%d processes, more than one guard value: %s" % (len(guards), shown))

    # Wine's Z: is the machine's root.
    image = pefile.PE(re.sub(r"^[Zz]:", "", args.plugin), fast_load=True)
    table = set(loadconfig.guard_functions(image, loadconfig.load_config(image)))
    handlers = first["handlers"]
    check(len(handlers) == HANDLERS, "the descriptor's rows name %d handlers: %s" % (
        len(handlers), ", ".join(sorted(handlers)) or "none"))
    outside = ["%s at 0x%x" % (name, rva) for name, rva in sorted(handlers.items()) if rva not in table]
    check(table and not outside, "Control Flow Guard's function table (%d functions) holds every handler%s" % (
        len(table), ": not " + ", ".join(outside) if outside else ""))

    directory, callbacks = tls_callbacks(image)
    check(not callbacks, "%s, %s" % (directory, ", ".join("callback 0x%x" % c for c in callbacks) or "no callback"))

    print("load: %s" % ("FAIL: " + "; ".join(failures) if failures else "all checks pass"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
