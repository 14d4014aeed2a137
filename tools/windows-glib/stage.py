#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Copies what "meson install" would install for libglib alone into a staging folder, from
meson's own install list: only libglib was built, so meson install cannot run.

Usage: stage.py BUILD_DIR SOURCE_DIR PREFIX STAGE_DIR
PREFIX is the one the build was configured with; STAGE_DIR takes its place."""
import json
import os
import shutil
import subprocess
import sys


def main():
    build, src, prefix, stage = sys.argv[1:]
    installed = json.loads(subprocess.check_output(["meson", "introspect", build, "--installed"]))
    wanted = {os.path.join(build, "glib", f)
              for f in ("libglib-2.0-0.dll", "libglib-2.0.dll.a", "glibconfig.h")}
    wanted.add(os.path.join(build, "meson-private", "glib-2.0.pc"))
    n = 0
    for source, destination in installed.items():
        rel = os.path.relpath(destination, prefix)
        glib_header = (source.startswith(os.path.join(src, "glib") + os.sep)
                       and rel.startswith("include/glib-2.0/")
                       and os.path.basename(source) != "glib-object.h")  # needs gobject
        if source in wanted or glib_header:
            os.makedirs(os.path.dirname(os.path.join(stage, rel)), exist_ok=True)
            shutil.copy2(source, os.path.join(stage, rel))
            n += 1
            wanted.discard(source)
    if wanted:
        sys.exit("not in meson install list: %s" % sorted(wanted))
    print(n, "files staged")


if __name__ == "__main__":
    main()
