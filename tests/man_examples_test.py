#!/usr/bin/env python3
"""Every command in the manual page's EXAMPLES section runs as written and
exits 0, on an archive of tunes from make_archive (the demo's): in a folder
that holds the archive, or, where the example names the archive by a path,
in an empty folder with that path pointing at it. The section shows the
words a newcomer looks for: --length, --split, --flac and --loop-points.

usage: man_examples_test.py PROGRAM_DIR MAKE_ARCHIVE SOURCE_DIR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ARCHIVE_NAMES = {"a": "kosnd.dat", "b": "kosnd_tr.dat", "c": "kosnd.dat", "d": "ursnd.dat"}
MUST_SHOW = ["--length=", "--split", "--flac", "--loop-points"]
# Far beyond what any example needs; the test waits for the program to end.
GUARD = 600

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def examples(page):
    """The commands of the EXAMPLES section as man shows them on Linux: the
    indented lines that start with a program's name."""
    text = subprocess.run(["groff", "-t", "-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0", page],
                          capture_output=True, text=True, check=True, timeout=60).stdout
    section = re.search(r"^EXAMPLES\n(.*?)^\S", text, re.M | re.S)
    if not check(section, "the manual page has no EXAMPLES section"):
        return []
    return [line.strip() for line in section.group(1).splitlines()
            if re.match(r"\s+bgmrip-[abcd]\b", line)]


def main():
    program_dir, make_archive, source = (os.path.abspath(a) for a in sys.argv[1:4])
    commands = examples(os.path.join(source, "man", "bgmrip.1"))
    check(commands, "no command found in EXAMPLES")
    for word in MUST_SHOW:
        check(any(word in c for c in commands), f"no example shows {word}")
    scratch = tempfile.mkdtemp(prefix="bgmrip-man-examples-")
    try:
        archives = {}
        for n, command in enumerate(commands):
            words = shlex.split(command)
            letter = words[0][-1]
            if letter not in archives:
                folder = os.path.join(scratch, f"archive-{letter}")
                os.mkdir(folder)
                archives[letter] = os.path.join(folder, ARCHIVE_NAMES[letter])
                subprocess.run([make_archive, letter, "tones", archives[letter]], check=True, timeout=GUARD)
            work = os.path.join(scratch, f"example-{n}")
            os.mkdir(work)
            named = [i for i, w in enumerate(words) if "/" in w]
            for i in named:
                words[i] = archives[letter]
            if not named:
                os.link(archives[letter], os.path.join(work, ARCHIVE_NAMES[letter]))
            r = subprocess.run([os.path.join(program_dir, words[0])] + words[1:], cwd=work,
                               capture_output=True, text=True, timeout=GUARD)
            out = r.stdout.splitlines()
            created = [line[len("Create "):-len(" ...")] for line in out if line.startswith("Create ")]
            if check(r.returncode == 0, f"{command}: exit status {r.returncode}, output {r.stdout!r}{r.stderr!r}"):
                check(not any(line.startswith(("note:", "cannot")) for line in out),
                      f"{command}: said {r.stdout!r}")
                for name in created:
                    check(os.path.isfile(os.path.join(work, name)), f"{command}: no file {name!r}")
            # The rips are large: one example's files at a time.
            shutil.rmtree(work)
    finally:
        shutil.rmtree(scratch)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(commands)} examples run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
