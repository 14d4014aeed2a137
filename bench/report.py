#!/usr/bin/env python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Prints the one table of tools/bench.sh from the raw results of one run, in DIR:

  native.json  autologon_bench, Google Benchmark's JSON (repetitions interleaved)
  xdr.tsv      one line per callgrind run: variant, workload, mode, iterations, Ir
  wine.txt     autologon_wine_bench's "check" and "wine" lines, of several processes
  dll.txt      "size BYTES" and "import NAME" lines
  load-native.txt, load-wine.txt
               autologon_load_bench's "load-before", "load-check" and "load" lines, of many processes
  soak-native.txt, soak-wine.txt
               autologon_soak's "soak-columns", "soak", "soak-failure(s)" and "soak-seconds" lines
  notes        what was left out, and why

Every ratio is taken between figures of this run. Where figures come in rounds, a ratio is taken
within each round and the median of those is shown, with a 95 % interval from their order
statistics. Usage: bench/report.py DIR
"""
import json
import math
import os
import sys

COMMANDS = ["requirements", "query", "set", "clear"]
SWEEP_LENGTHS = [1, 16, 64, 128, 256]
XDR_GOAL = 1.00
WINE_GOAL = 1.05
LOAD_GOAL = 1.10
DLL_GOAL_BYTES = 64 * 1024
SOAK_FROM, SOAK_TO = 10000, 100000
ALLOWED_IMPORTS = ["KERNEL32.dll", "ADVAPI32.dll", "msvcrt.dll", "halvik.dll", "libglib-2.0-0.dll"]


def duration(ns):
    if ns is None or math.isnan(ns):
        return "n/a"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def median(values):
    ordered = sorted(values)
    if not ordered:
        return None
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    if not ordered:
        return None
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def median_interval(values, level=0.95):
    """A distribution-free interval for the median: the order statistics k and n + 1 - k, with k the
    largest rank whose binomial tail P(B(n, 1/2) < k) stays within (1 - level) / 2."""
    ordered = sorted(values)
    n = len(ordered)
    tail, k, below = (1 - level) / 2, 0, 0.0
    while k < n // 2:
        below += math.comb(n, k) / 2 ** n
        if below > tail:
            break
        k += 1
    if k == 0:
        return None
    return ordered[k - 1], ordered[n - k]


def round_ratios(numerator, denominator):
    """Per round, numerator / denominator; both map a round to its figure."""
    return [numerator[key] / denominator[key] for key in numerator
            if key in denominator and denominator[key] != 0]


class Table:
    def __init__(self):
        self.rows = []

    def section(self, title):
        self.rows.append(("section", title))

    def row(self, figure, measured, value=None, goal=None, met=None, interval=None):
        """value is the ratio; goal a maximum it should not exceed, or a text with met saying;
        interval the ratio's 95 % interval."""
        self.rows.append(("row", figure, measured, value, goal, met, interval))

    def rounds_row(self, figure, measured, ratios, goal=None):
        """A ratio taken within each round: their median, with its interval."""
        self.row(figure, measured, median(ratios), goal, interval=median_interval(ratios) if ratios else None)

    def text(self, line):
        self.rows.append(("text", line))

    def print(self):
        widths = (54, 42, 7, 15, 13)
        header = "%-*s %-*s %*s  %-*s %-*s" % (widths[0], "figure", widths[1], "measured", widths[2], "ratio",
                                                widths[3], "95% interval", widths[4], "goal")
        print(header)
        print("-" * len(header))
        for entry in self.rows:
            if entry[0] == "section":
                print()
                print(entry[1])
            elif entry[0] == "text":
                print("  " + entry[1])
            else:
                _, figure, measured, value, goal, met, interval = entry
                shown = "" if value is None else "%.3f" % value if value < 10 else "%.2f" % value
                bounds = ""
                if interval is not None:
                    digits = 3 if interval[1] < 10 else 2
                    bounds = "%.*f-%.*f" % (digits, interval[0], digits, interval[1])
                target = ""
                if isinstance(goal, str):
                    target = "%s %s" % (goal, "met" if met else "MISSED")
                elif goal is not None and value is not None:
                    target = "<= %.2f %s" % (goal, "met" if value <= goal else "MISSED")
                print(("%-*s %-*s %*s  %-*s %s" % (widths[0], "  " + figure, widths[1], measured, widths[2], shown,
                                                    widths[3], bounds, target)).rstrip())


def load_native(path):
    """Per benchmark: the fastest repetition's CPU time, and its counters."""
    if not os.path.exists(path):
        return None
    with open(path) as handle:
        data = json.load(handle)
    best = {}
    for run in data.get("benchmarks", []):
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name = run["run_name"]
        figure = run["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        if name not in best or figure < best[name]["ns"]:
            counters = {k: run[k] for k in ("host_calls", "win32_calls", "log_lines") if k in run}
            best[name] = {"ns": figure, **counters}
    return best


def native_section(table, native):
    table.section("1 Native: autoLogon.so through the stand-in host service, on the Win32 subset")
    if native is None:
        table.text("not measured (see notes)")
        return
    table.text("CPU time, the fastest of the repetitions. The host library journals every call and keeps "
               "every log line,")
    table.text("and the Win32 subset journals every call: all figures include that; both stores are "
               "emptied, untimed,")
    table.text("every 512 calls. Reference: only the Win32 calls the command must make (see section 3).")

    def ns(name):
        return native.get(name, {}).get("ns")

    for command in COMMANDS:
        service = native.get("command/%s/service" % command, {})
        direct, reference = ns("command/%s/direct" % command), ns("command/%s/reference" % command)
        work = "%d host-library calls, %d Win32 calls, %d log lines" % (
            service.get("host_calls", 0), service.get("win32_calls", 0), service.get("log_lines", 0))
        table.row("%s: host service / reference" % command,
                  "%s / %s" % (duration(service.get("ns")), duration(reference)),
                  ratio(service.get("ns"), reference))
        table.row("%s: handler called straight / reference" % command,
                  "%s / %s" % (duration(direct), duration(reference)), ratio(direct, reference))
        table.text("%s makes %s" % (command, work))
        if command == "query":
            one_open = ns("command/query/reference-one-open")
            table.row("query: reference opening the key once / twice",
                      "%s / %s" % (duration(one_open), duration(reference)), ratio(one_open, reference))
    sweeps = [("set, user name of 256 B / of 1 B", "sweep/set-user/%d"),
              ("set, password of 256 B / of 1 B", "sweep/set-password/%d"),
              ("query, stored user name of 256 B / of 1 B", "sweep/query-user/%d")]
    for title, pattern in sweeps:
        figures = [ns(pattern % length) for length in SWEEP_LENGTHS]
        if any(figure is None for figure in figures):
            table.row(title, "n/a")
            continue
        table.row(title, "%s / %s" % (duration(figures[-1]), duration(figures[0])),
                  ratio(figures[-1], figures[0]))
        table.row("  at 1, 16, 64, 128, 256 B", " ".join("%.0f" % f for f in figures) + " ns")
        table.row("  per byte beyond the first", "%.1f ns" % ((figures[-1] - figures[0]) / 255))
    table.text("the other text is 16 B: the password in the user name sweep, the user name in the "
               "password sweep")
    table.row("host library: one journaled call (xdrmem_create)", duration(ns("host/journaled-call")))
    table.row("host library: one stream operation (x_putlong)", duration(ns("host/stream-operation")))
    table.row("host library: one log line, Debug %s", duration(ns("host/log-line")))
    table.row("host library: one log line, Log with a wide %S", duration(ns("host/log-line-wide")))


def load_xdr(path):
    """{(variant, workload): {mode: Ir per iteration}}; bookkeeping is the difference of two runs."""
    if not os.path.exists(path):
        return None
    raw = {}
    with open(path) as handle:
        for line in handle:
            fields = line.split()
            if len(fields) != 5:
                continue
            variant, workload, mode, iterations, instructions = fields
            raw[(variant, workload, mode)] = (int(iterations), int(instructions))
    result = {}
    for (variant, workload, mode), (iterations, instructions) in raw.items():
        entry = result.setdefault((variant, workload), {})
        if mode == "run" and iterations:
            entry["run"] = instructions / iterations
        elif mode == "bookkeeping" and iterations:
            base = raw.get((variant, workload, "bookkeeping0"))
            if base is not None:
                entry["bookkeeping"] = (instructions - base[1]) / iterations
    return result


def xdr_section(table, xdr):
    table.section("2 XDR: instructions per message (callgrind, the workload only), plug-in / rpcgen")
    if xdr is None:
        table.text("not measured (see notes)")
        return
    table.text("plug-in: the AutologonMessages.h routines over the host library's streams; rpcgen: the "
               "routines generated")
    table.text("from protocol/autologon.x over libtirpc; same inputs, same bytes. Bookkeeping: the host "
               "library's call")
    table.text("journal and fault points (halvik::EnterCall, halvik::StreamRefuses, their locks), paid "
               "on every call.")
    rows = [
        ("requirements encode, memory stream", "requirements.encode", "requirements.encode"),
        ("requirements encode, as a reply (DynXdr / malloc)", "requirements.encode-growable",
         "requirements.encode-growable"),
        ("requirements decode + xdr_free", "requirements.decode", "requirements.decode"),
        ("set encode, memory stream", "set.encode", "set.encode"),
        ("set decode + xdr_free", "set.decode", "set.decode"),
        ("set decode as the handler does (wipe included)", "set.decode-handler", "set.decode"),
        ("query encode, memory stream", "query.encode", "query.encode"),
        ("query encode, as a reply (DynXdr / malloc)", "query.encode-growable", "query.encode-growable"),
        ("query decode + xdr_free", "query.decode", "query.decode"),
    ]
    for title, plugin_workload, rpcgen_workload in rows:
        plugin = xdr.get(("plugin-halvik", plugin_workload), {})
        on_tirpc = xdr.get(("plugin-tirpc", plugin_workload), {})
        rpcgen = xdr.get(("rpcgen-tirpc", rpcgen_workload), {}).get("run")
        run = plugin.get("run")
        if run is None or rpcgen is None:
            table.row(title, "n/a")
            continue
        table.row(title, "%.0f / %.0f Ir" % (run, rpcgen), ratio(run, rpcgen), XDR_GOAL)
        bookkeeping = plugin.get("bookkeeping")
        if bookkeeping is not None:
            table.row("  less the bookkeeping (%.0f Ir, %.0f%%)" % (bookkeeping, 100 * bookkeeping / run),
                      "%.0f / %.0f Ir" % (run - bookkeeping, rpcgen), ratio(run - bookkeeping, rpcgen))
        if on_tirpc.get("run") is not None:
            table.row("  the same routines built on libtirpc",
                      "%.0f / %.0f Ir" % (on_tirpc["run"], rpcgen), ratio(on_tirpc["run"], rpcgen))


def load_wine(path):
    """{(command, case): {round: nanoseconds per call}} and {(command, case): outcome}."""
    if not os.path.exists(path):
        return None
    figures, checks = {}, {}
    with open(path) as handle:
        for line in handle:
            fields = line.replace("\r", "").split(None, 3)
            if len(fields) == 4 and fields[0] == "check":
                checks[(fields[1], fields[2])] = fields[3].strip()
            parts = line.split()
            if len(parts) == 5 and parts[0] == "wine":
                figures.setdefault((parts[1], parts[3]), {})[int(parts[2])] = float(parts[4])
    return figures, checks


def wine_section(table, wine):
    table.section("3 Wine: the real autoLogon.dll through the host service / only the Win32 calls it "
                  "must make")
    if wine is None:
        table.text("not measured (see notes)")
        return
    figures, checks = wine
    rounds = len(figures.get(("query", "reference"), {}))
    table.text("Each case in turn, 32 calls at a time, within a round; the ratio is taken in each of %d "
               "rounds" % rounds)
    table.text("(of several processes) and their median shown; durations are the rounds' medians. LSA is "
               "Wine's stub for")
    table.text("both, so set fails at LsaStorePrivateData in both. Own work: the handler with its Win32 "
               "imports stubbed (and")
    table.text("of it, log lines: Debug and Log stubbed too); expected: (reference + own work) / "
               "reference.")
    for command in COMMANDS:
        service = figures.get((command, "service"))
        direct = figures.get((command, "direct"))
        reference = figures.get((command, "reference"))
        own = figures.get((command, "own"))
        unlogged = figures.get((command, "own-unlogged"))
        if not (service and direct and reference):
            table.row(command, "n/a")
            continue
        typical = duration(median(reference.values()))
        table.rounds_row("%s: host service / reference" % command,
                         "%s / %s" % (duration(median(service.values())), typical),
                         round_ratios(service, reference), WINE_GOAL)
        table.rounds_row("%s: handler called straight / reference" % command,
                         "%s / %s" % (duration(median(direct.values())), typical),
                         round_ratios(direct, reference))
        one_open = figures.get((command, "reference-one-open"))
        if one_open:
            table.rounds_row("%s: reference opening the key once / twice" % command,
                             "%s / %s" % (duration(median(one_open.values())), typical),
                             round_ratios(one_open, reference))
        if own and unlogged:
            logged = {key: own[key] - unlogged[key] for key in own if key in unlogged}
            table.row("%s: own work, of it log lines" % command,
                      "%s, %s" % (duration(median(own.values())), duration(median(logged.values()))))
            if command != "requirements":
                expected = {key: reference[key] + own[key] for key in reference if key in own}
                table.rounds_row("%s: expected from own work" % command,
                                 "(%s + %s) / %s" % (typical, duration(median(own.values())), typical),
                                 round_ratios(expected, reference), WINE_GOAL)
        table.text("%s replies %s; the reference: %s" % (command, checks.get((command, "service")),
                                                       checks.get((command, "reference"))))


def dll_section(table, path):
    table.section("4 autoLogon.dll (llvm-objdump-19 -p)")
    if not os.path.exists(path):
        table.text("not measured (see notes)")
        return
    size, imports = None, []
    with open(path) as handle:
        for line in handle:
            fields = line.split()
            if len(fields) == 2 and fields[0] == "size":
                size = int(fields[1])
            elif len(fields) == 2 and fields[0] == "import":
                imports.append(fields[1])
    if size is not None:
        table.row("size / 64 KiB", "%d B (%.1f KiB)" % (size, size / 1024), size / DLL_GOAL_BYTES, 1.00)
    allowed = {name.lower() for name in ALLOWED_IMPORTS}
    extra = [name for name in imports if name.lower() not in allowed]
    table.row("imports", "%d DLLs, %s beyond the five" % (len(imports), ", ".join(extra) if extra else "none"),
              goal="only the five", met=bool(imports) and not extra)
    table.text(", ".join(imports))


def load_soak(path):
    """The samples by command count, the columns' names, the failures and the seconds."""
    if not os.path.exists(path):
        return None
    soak = {"columns": [], "samples": {}, "failures": None, "shown": [], "seconds": None}
    with open(path) as handle:
        for line in handle:
            fields = line.replace("\r", "").split()
            if len(fields) < 2:
                continue
            if fields[0] == "soak-columns":
                soak["columns"] = fields[2:]
            elif fields[0] == "soak" and len(fields) >= 5:
                soak["samples"][int(fields[2])] = [int(field) for field in fields[3:]]
            elif fields[0] == "soak-failure":
                soak["shown"].append(" ".join(fields[2:]))
            elif fields[0] == "soak-failures" and len(fields) == 3:
                soak["failures"] = int(fields[2])
            elif fields[0] == "soak-seconds" and len(fields) == 3:
                soak["seconds"] = float(fields[2])
    return soak


def soak_section(table, soaks):
    table.section("5 Soak: {:,} commands, set, query, clear and requirements in turn; growth from {:,} to "
                  "{:,} commands".format(SOAK_TO, SOAK_FROM, SOAK_TO))
    table.text("Natively autoLogon.so on the Win32 subset; under Wine autoLogon.dll on Wine's registry "
               "(HKLM redirected to")
    table.text("a scratch key) with its LSA imports routed to the Win32 subset's in-memory policy, so "
               "that set stores the secret.")
    for platform, soak in soaks:
        if soak is None:
            table.row(platform, "not measured (see notes)")
            continue
        columns, samples = soak["columns"], soak["samples"]
        start, end = samples.get(SOAK_FROM), samples.get(SOAK_TO)
        names = columns[1:] if len(columns) > 1 else ["handles", "bytes"]
        failures = soak["failures"]
        if start is None or end is None:
            table.row("%s: growth of %s, of %s" % (platform, names[0], names[1]),
                      "n/a: no samples at {:,} and {:,}".format(SOAK_FROM, SOAK_TO))
        else:
            handles, memory = end[0] - start[0], end[1] - start[1]
            measured = "%+d, %+d B" % (handles, memory)
            if failures != 0:
                measured += " (%s commands failed)" % ("?" if failures is None else failures)
            table.row("%s: growth of %s, of %s" % (platform, names[0], names[1]), measured,
                      goal="0 and 0", met=handles == 0 and memory == 0 and failures == 0)
            for index, name in enumerate(names[2:], start=2):
                if index < len(start) and index < len(end):
                    table.text("%s: %s %d -> %d (%+d)" % (platform, name, start[index], end[index],
                                                         end[index] - start[index]))
        table.text("%s: %s commands failed, %s s" % (
            platform, "?" if failures is None else failures,
            "?" if soak["seconds"] is None else "%.1f" % soak["seconds"]))
        for shown in soak["shown"]:
            table.text("%s: failed: command %s" % (platform, shown))
        if "handle-table" in names[:2] or "PagefileUsage" in names[:2]:
            table.text("%s: GetProcessHandleCount and PrivateUsage answer 0 here; in their place the "
                       "process's entries" % platform)
            table.text("  in the system handle table, and PagefileUsage (the same commit charge, as "
                       "Windows documents it)")
        counts = sorted(samples)
        table.text("%s: at %s commands" % (platform, ", ".join("%dk" % (count // 1000) for count in counts)))
        table.text("  %s %s" % (names[0], " ".join("%d" % samples[count][0] for count in counts)))
        table.text("  %s KiB %s" % (names[1], " ".join("%.0f" % (samples[count][1] / 1024) for count in counts)))


def load_load(path):
    """{(mode, label): {round: [nanoseconds]}}, the libraries loaded before, and the checks."""
    if not os.path.exists(path):
        return None
    loads, before, checks, processes = {}, set(), set(), 0
    with open(path) as handle:
        for line in handle:
            fields = line.split()
            if len(fields) == 2 and fields[0] == "load-before":
                before.add(fields[1])
                processes += 1
            elif len(fields) == 4 and fields[0] == "load-check":
                checks.add("%s: %s, %s registrations" % (fields[1], fields[2], fields[3]))
            elif len(fields) == 5 and fields[0] == "load":
                loads.setdefault((fields[1], fields[3]), {}).setdefault(int(fields[2]), []).append(float(fields[4]))
    return {"loads": loads, "before": sorted(before), "checks": sorted(checks), "processes": processes}


def load_section(table, platforms):
    table.section("6 Cold load: autoLogon / an empty plug-in, load + entry (ordinal 1) + HalvikOnLoad + "
                  "unload")
    table.text("Under Wine LoadLibraryW, GetProcAddress, HalvikOnLoad, FreeLibrary; natively dlopen, "
               "dlsym, HalvikOnLoad,")
    table.text("dlclose; the host library already loaded, what HalvikOnLoad registers freed untimed. The "
               "empty plug-in is")
    table.text("built as the plug-in is, without its code (under Wine without a C run-time either). Warm: "
               "rounds of loads")
    table.text("of the two in turn within a process, of several processes (natively one round each); "
               "first: one process")
    table.text("per load, in rounds of one of each.")
    for platform, load in platforms:
        if load is None:
            table.row(platform, "not measured (see notes)")
            continue
        loads = load["loads"]
        for mode, title in (("warm", "warm"), ("first", "first load of a process")):
            plugin, empty = loads.get((mode, "plugin"), {}), loads.get((mode, "empty"), {})
            if not plugin or not empty:
                table.row("%s, %s" % (platform, title), "n/a")
                continue
            ratios = round_ratios({key: median(values) for key, values in plugin.items()},
                                  {key: median(values) for key, values in empty.items()})
            every_plugin = [figure for values in plugin.values() for figure in values]
            every_empty = [figure for values in empty.values() for figure in values]
            table.rounds_row("%s, %s: median" % (platform, title),
                             "%s / %s" % (duration(median(every_plugin)), duration(median(every_empty))),
                             ratios, LOAD_GOAL)
            table.row("  p90", "%s / %s" % (duration(percentile(every_plugin, 0.9)),
                                            duration(percentile(every_empty, 0.9))),
                      ratio(percentile(every_plugin, 0.9), percentile(every_empty, 0.9)))
            table.text("%s, %s: %d rounds, %d loads of each" % (platform, title, len(ratios), len(every_plugin)))
        table.text("%s: %d processes; loaded before: %s" % (platform, load["processes"],
                                                            " | ".join(load["before"]) or "?"))
        table.text("%s: %s" % (platform, "; ".join(load["checks"])))


def main():
    directory = sys.argv[1]
    table = Table()
    native_section(table, load_native(os.path.join(directory, "native.json")))
    xdr_section(table, load_xdr(os.path.join(directory, "xdr.tsv")))
    wine_section(table, load_wine(os.path.join(directory, "wine.txt")))
    dll_section(table, os.path.join(directory, "dll.txt"))
    soak_section(table, [(platform, load_soak(os.path.join(directory, "soak-%s.txt" % platform)))
                         for platform in ("native", "wine")])
    load_section(table, [(platform, load_load(os.path.join(directory, "load-%s.txt" % platform)))
                         for platform in ("wine", "native")])
    notes = os.path.join(directory, "notes")
    if os.path.exists(notes) and os.path.getsize(notes) > 0:
        table.section("Notes")
        with open(notes) as handle:
            for line in handle:
                table.text(line.rstrip())
    table.print()


if __name__ == "__main__":
    main()
