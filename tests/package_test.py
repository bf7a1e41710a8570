#!/usr/bin/env python3
"""The package a user downloads: `cpack` in a build folder gives, from the
Windows build, bgmrip-VERSION-windows-x86_64.zip holding the four programs
(stripped), README.txt and the manual as text, with CR LF line ends (no
folder inside: Explorer makes one named after the zip), and from the others
a tarball of the installed tree in a folder named after it. Unpacked, the programs run and say their version.

usage: package_test.py BUILD_DIR CPACK VERSION [--runner CMD]
"""
import argparse
import os
import struct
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
            expected = sorted([f"bgmrip-{e}.exe" for e in "abcd"] + ["bgmrip-manual.txt", "README.txt"])
        else:
            with tarfile.open(package) as t:
                names = sorted(m.name for m in t.getmembers() if not m.isdir())
                t.extractall(unpacked)
            expected = sorted([f"{top}/bin/bgmrip-{e}" for e in "abcd"] + [f"{top}/share/man/man1/bgmrip.1"]
                              + [f"{top}/share/man/man1/bgmrip-{e}.1" for e in "abcd"]
                              + [f"{top}/share/doc/bgmrip/README.md"])
        check(names == expected, f"{os.path.basename(package)} holds {names}, expected {expected}")
        nl = "\r\n" if windows else "\n"
        for e in "abcd":
            program = os.path.join(unpacked, top, f"bgmrip-{e}.exe" if windows else f"bin/bgmrip-{e}")
            if not os.path.exists(program):
                continue
            r = subprocess.run(runner + [program, "--version"], capture_output=True, timeout=600, cwd=tmp)
            check(r.returncode == 0 and r.stdout == f"bgmrip-{e} {args.version}{nl}".encode(),
                  f"{program} --version: status {r.returncode}, {r.stdout!r}, stderr {r.stderr!r}")
        if windows:
            text = windows_text(os.path.join(unpacked, top, "bgmrip-manual.txt"), 100)
            check("BGMRIP(1)" in text and "--loop-points" in text and "\x08" not in text,
                  "the manual is not the rendered page")
            # Where the systems differ, the manual speaks of Windows.
            check("O_TMPFILE" not in text and "ulimit" not in text and "SIGKILL" not in text,
                  "the manual in the zip speaks of Linux")
            text = windows_text(os.path.join(unpacked, top, "README.txt"), 50)
            # Which program reads which archive, as a user checks it in Explorer.
            for row in ["bgmrip-a.exe   kosnd.dat        155,417,296        7",
                        "bgmrip-b.exe   kosnd_tr.dat     126,579,408        8",
                        "bgmrip-c.exe   kosnd.dat        403,789,620       18",
                        "bgmrip-d.exe   ursnd.dat         92,476,188        7",
                        "Drop the archive onto the program", "Double-click the program",
                        "From cmd or PowerShell", "Program Files"]:
                check(row in text, f"README.txt does not say {row!r}")
            for e in "abcd":
                check(stripped(os.path.join(unpacked, top, f"bgmrip-{e}.exe")), f"bgmrip-{e}.exe is not stripped")
    return report()


def windows_text(path, least_lines):
    """A text file as Notepad wants it: a byte-order mark, then at least
    least_lines lines, every one ending in CR LF. Returns the text."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8-sig")
    name = os.path.basename(path)
    check(data.startswith(b"\xef\xbb\xbf"), f"{name} has no byte-order mark")
    check(text.count("\n") > least_lines and text.count("\n") == text.count("\r\n"),
          f"the lines of {name} do not all end in CR LF")
    return text


def stripped(path):
    """Whether a PE program carries no symbol table and no debugging sections:
    the COFF header's symbol table pointer and count are 0."""
    with open(path, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return False
    sections, = struct.unpack_from("<H", image, pe + 6)
    symbols_at, symbols = struct.unpack_from("<II", image, pe + 12)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    table = pe + 24 + optional_size
    names = [image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(sections)]
    return symbols_at == 0 and symbols == 0 and not any(n.startswith((b".debug", b"/")) for n in names)


def report():
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
