#!/usr/bin/env python3
"""Lint of the manual page: groff with every warning on, for the devices that
man renders to (a glyph can exist in one and be missing in another), and
mandoc's linter down to style notes when mandoc is installed. Any output fails.

usage: man_lint.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys

GROFF_DEVICES = [None, "utf8", "ascii", "latin1"]


def linters(page):
    for device in GROFF_DEVICES:
        cmd = ["groff", "-t", "-man", "-ww", "-z"] + ([f"-T{device}"] if device else []) + [page]
        yield cmd, True
    yield ["mandoc", "-T", "lint", "-W", "style", page], False


def main():
    page = os.path.join(sys.argv[1], "man", "bgmrip.1")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    failures = []
    for cmd, required in linters(page):
        if shutil.which(cmd[0]) is None:
            if required:
                failures.append(f"{cmd[0]} is not installed")
            else:
                print(f"skipped (not installed): {' '.join(cmd)}")
            continue
        r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=30)
        out = (r.stdout + r.stderr).strip()
        if r.returncode != 0 or out:
            failures.append(f"{' '.join(cmd)} (status {r.returncode}):\n{out}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
