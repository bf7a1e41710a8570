#!/usr/bin/env python3
"""The Windows programs print what the native ones print, but that their
lines end in CR LF, and exit with the same status: usage, version, listing,
the messages of a refused run; and a rip with a length, a split rip,
Ogg Vorbis rips and rips with ReplayGain tags write the same files, byte
for byte.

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
    ["--list", "--length=10:00", "F10"], ["--list", "--split", "--loop-points"], ["--length=1:00:60"],
    ["--split", "3"], ["--flca", "kosnd.dat", "KOSND_TR.DAT"],
    ["--list", "--ogg=4", "--split"], ["--ogg=11"], ["ogg"],
    ["--list", "--json", "--ogg=4", "--split", "F", "t2-5"], ["--json"], ["--list", "--json", "nowhere/x.dat"],
    ["--replaygain", "t1"], ["--flac", "--replaygain"], ["replaygain"], ["--list", "--ogg", "--replaygain", "t2"],
    ["--list", "--json", "--ogg", "--replaygain", "t2"],
]

# Rips of edition A whose files must be the same bytes on both systems.
FILE_CASES = [["--length=2:00", "F5", "p3", "t2", "--loop-points"], ["--split", "--loop-points", "t3"],
              ["--ogg", "--loop-points", "1", "t2"], ["--ogg=0", "--split", "t3"], ["--ogg=10", "1", "f5", "t1"],
              ["--flac", "--replaygain", "F5", "p2", "t2", "--loop-points"], ["--ogg=3", "--replaygain", "--split", "t3"],
              ["--ogg=4.5", "1", "t4"]]


def compare_files(native, windows, runner, failures):
    with tempfile.TemporaryDirectory() as top:
        archive = os.path.join(top, "kosnd.dat")
        subprocess.run([os.path.join(native, "make_archive"), "a", "sparse", archive], check=True, timeout=600)
        for args in FILE_CASES:
            folders = []
            for side in ("native", "windows"):
                folder = os.path.join(top, side + "-" + args[0])
                os.mkdir(folder)
                os.link(archive, os.path.join(folder, "kosnd.dat"))
                folders.append(folder)
            mine = subprocess.run([os.path.join(native, "bgmrip-a")] + args, cwd=folders[0],
                                  capture_output=True, timeout=600)
            theirs = subprocess.run(runner + [os.path.join(windows, "bgmrip-a.exe")] + args, cwd=folders[1],
                                    capture_output=True, timeout=600)
            what = f"bgmrip-a {' '.join(args)}"
            if (theirs.stdout.replace(b"\r\n", b"\n"), theirs.returncode) != (mine.stdout, mine.returncode):
                failures.append(f"{what}: prints {theirs.stdout!r} and exits {theirs.returncode}, "
                                f"the native program {mine.stdout!r} and {mine.returncode}")
            names = sorted(os.listdir(folders[0]))
            if sorted(os.listdir(folders[1])) != names or len(names) < 2:
                failures.append(f"{what}: writes {sorted(os.listdir(folders[1]))}, the native program {names}")
                continue
            for name in names:
                with open(os.path.join(folders[0], name), "rb") as a, open(os.path.join(folders[1], name), "rb") as b:
                    if a.read() != b.read():
                        failures.append(f"{what}: {name} differs from the native program's")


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
    compare_files(native, windows, runner, failures)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
