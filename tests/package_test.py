#!/usr/bin/env python3
"""The package a user downloads: `cpack` in a build folder gives, from the
Windows build, bgmrip-VERSION-windows-x86_64.zip holding the four programs
and the manual as text with CR LF line ends (no folder inside: Explorer makes
one named after the zip), and from the others a tarball of the installed
tree in a folder named after it. Unpacked, the programs run and say their version.

usage: package_test.py BUILD_DIR CPACK VERSION [--runner CMD]
"""
import argparse
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("cpack")
    parser.add_argument("version")
    parser.add_argument("--runner", default="")
    args = parser.parse_args()
    runner = args.runner.split()
    windows = bool(runner)
    system = "windows-x86_64" if windows else f"{os.uname().sysname.lower()}-{os.uname().machine}"
    top = f"bgmrip-{args.version}-{system}"
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", tmp],
                           capture_output=True, text=True, timeout=300)
        if not check(r.returncode == 0, f"cpack: {r.stdout}{r.stderr}"):
            return report()
        package = os.path.join(tmp, top + (".zip" if windows else ".tar.gz"))
        if not check(os.path.exists(package), f"no {os.path.basename(package)} among {os.listdir(tmp)}"):
            return report()
        unpacked = os.path.join(tmp, "unpacked")
        if windows:
            with zipfile.ZipFile(package) as z:
                names = sorted(n for n in z.namelist() if not n.endswith("/"))
                z.extractall(os.path.join(unpacked, top))
            # No folder inside: unpacking makes one.
            expected = sorted([f"bgmrip-{e}.exe" for e in "abcd"] + ["bgmrip-manual.txt"])
        else:
            with tarfile.open(package) as t:
                names = sorted(m.name for m in t.getmembers() if not m.isdir())
                t.extractall(unpacked)
            expected = sorted([f"{top}/bin/bgmrip-{e}" for e in "abcd"] + [f"{top}/share/man/man1/bgmrip.1"]
                              + [f"{top}/share/man/man1/bgmrip-{e}.1" for e in "abcd"])
        check(names == expected, f"{os.path.basename(package)} holds {names}, expected {expected}")
        nl = "\r\n" if windows else "\n"
        for e in "abcd":
            program = os.path.join(unpacked, top, f"bgmrip-{e}.exe" if windows else f"bin/bgmrip-{e}")
            if not os.path.exists(program):
                continue
            r = subprocess.run(runner + [program, "--version"], capture_output=True, timeout=60, cwd=tmp)
            check(r.returncode == 0 and r.stdout == f"bgmrip-{e} {args.version}{nl}".encode(),
                  f"{program} --version: status {r.returncode}, {r.stdout!r}")
        if windows:
            with open(os.path.join(unpacked, top, "bgmrip-manual.txt"), "rb") as f:
                manual = f.read()
            text = manual.decode("utf-8-sig")
            check(manual.startswith(b"\xef\xbb\xbf"), "the manual has no byte-order mark")
            check(text.count("\n") > 100 and text.count("\n") == text.count("\r\n"),
                  "the manual's lines do not all end in CR LF")
            check("BGMRIP(1)" in text and "--loop-points" in text and "\x08" not in text,
                  "the manual is not the rendered page")
    return report()


def report():
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
