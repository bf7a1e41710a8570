#!/usr/bin/env python3
"""The Windows programs print what the native ones print, but that their
lines end in CR LF, and exit with the same status: usage, version, listing,
the messages of a refused run.

usage: same_output_test.py NATIVE_DIR WINDOWS_DIR RUNNER
"""
import os
import subprocess
import sys
import tempfile

CASES = [
    ["--help"], ["--version"], ["--list"], ["--list", "3", "F10", "--loop-points"],
    ["t0"], ["11", "f40"], ["p9", "--list"], ["--loop-points", "1", "f5"], ["2", "t1"],
    ["--lsit", "F", "x" * 50], ["--list", "--flac", "t1"], ["nowhere/kosnd.dat"], ["--list", "nowhere/x.dat"],
    ["/?"], ["--list", "/?"],
]


def main():
    native, windows, runner = sys.argv[1], sys.argv[2], sys.argv[3].split()
    failures = []
    with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as short:
        # One folder without an archive, one with an archive too short to rip.
        for e, archive in zip("abcd", ["kosnd.dat", "kosnd_tr.dat", "kosnd.dat", "ursnd.dat"]):
            with open(os.path.join(short, archive), "wb") as f:
                f.truncate(1000)
        for folder in (empty, short):
            for e in "abcd":
                for args in CASES:
                    mine = subprocess.run([os.path.join(native, f"bgmrip-{e}")] + args, cwd=folder,
                                          capture_output=True, timeout=600)
                    theirs = subprocess.run(runner + [os.path.join(windows, f"bgmrip-{e}.exe")] + args,
                                            cwd=folder, capture_output=True, timeout=600)
                    what = f"bgmrip-{e} {' '.join(args)} in {'an empty folder' if folder == empty else 'a folder'}"
                    out = theirs.stdout
                    # Each failure shows both programs' whole output.
                    both = (f"\n  Windows: exit status {theirs.returncode}, stdout {out!r}, stderr {theirs.stderr!r}"
                            f"\n  native: exit status {mine.returncode}, stdout {mine.stdout!r}, stderr {mine.stderr!r}")
                    if out.count(b"\n") != out.count(b"\r\n"):
                        failures.append(f"{what}: a line of the Windows program does not end in CR LF{both}")
                    if out.replace(b"\r\n", b"\n") != mine.stdout:
                        failures.append(f"{what}: the output differs{both}")
                    if theirs.returncode != mine.returncode:
                        failures.append(f"{what}: the exit status differs{both}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
