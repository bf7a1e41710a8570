#!/usr/bin/env python3
"""The four programs run for real on generated archives: what they print,
their exit status, and every byte of the files they leave behind."""

import array
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import wave

BIN = MAKE_ARCHIVE = SOURCE = ""
SECOND = 176400
EDITIONS = {}  # letter -> dict(archive, entries [(start, intro, total)], names)


def load_editions():
    """Reads the track tables from the edition sources, the data the programs carry."""
    for letter in "abcd":
        text = open(os.path.join(SOURCE, "catalogue", f"edition_{letter}.cpp"), encoding="utf-8").read()
        entries = [tuple(map(int, m)) for m in re.findall(r"\{(\d+), (\d+), (\d+), 0, 0\}", text)]
        utf8 = text[text.index("utf8_names"):]
        names = re.findall(r'^\s*"(\d\d [^"]*\.wav)",', utf8, re.M)
        archive = re.search(r'edition_catalogue catalogue_\w = \{"[^"]*", "([^"]*)"', text).group(1)
        assert len(entries) == len(names), letter
        EDITIONS[letter] = {"archive": archive, "entries": entries, "names": names}


def extent(letter):
    return max(s + t for s, _, t in EDITIONS[letter]["entries"])


ARCHIVES = {}  # letter -> path of a sparse noise archive, made once


def archive_for(letter):
    if letter not in ARCHIVES:
        path = os.path.join(SCRATCH, f"archive-{letter}")
        subprocess.run([MAKE_ARCHIVE, letter, "sparse", path], check=True)
        ARCHIVES[letter] = path
    return ARCHIVES[letter]


def folder_with_archive(letter):
    """A fresh folder holding (a hard link to) the edition's archive."""
    work = tempfile.mkdtemp(dir=SCRATCH)
    os.link(archive_for(letter), os.path.join(work, EDITIONS[letter]["archive"]))
    return work


def run(letter, args, cwd, **kw):
    return subprocess.run([os.path.join(BIN, f"bgmrip-{letter}")] + args, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def gain(pattern, j, length):
    x = j / length
    if pattern == 0:
        return math.pow(0.001, x)
    if pattern == 1:
        return 1.0 - x
    if pattern == 2:
        return (math.pow(0.001, x) + (1.0 - x)) / 2.0
    return (math.cos((j * 3.1415926535) / length) + 1.0) / 2.0


def expected_data(archive, entry, repeat, fade, pattern):
    """What a file's data must hold: what is played, with the last |fade|
    seconds scaled."""
    start, intro, total = entry
    loop, end = start + intro, start + total
    with open(archive, "rb") as f:
        f.seek(start)
        track = f.read(total)
    section = track[intro:]
    data = bytearray(track + section * (repeat - 1))
    if fade < 0:
        extra = -fade * SECOND
        data += (section * (extra // len(section) + 1))[:extra]
    if fade:
        begin = len(data) - abs(fade) * SECOND
        samples = array.array("h", bytes(data[begin:]))
        if sys.byteorder == "big":
            samples.byteswap()
        length = abs(fade) * 44100
        for j in range(len(samples) // 2):
            g = gain(pattern, j, length)
            samples[2 * j] = int(samples[2 * j] * g)
            samples[2 * j + 1] = int(samples[2 * j + 1] * g)
        if sys.byteorder == "big":
            samples.byteswap()
        data[begin:] = samples.tobytes()
    return bytes(data)


def header(size):
    return (b"RIFF" + (size + 36).to_bytes(4, "little") + b"WAVEfmt "
            + bytes([16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0])
            + b"data" + size.to_bytes(4, "little"))


def summary(first, last, repeat, fade, pattern):
    return f"track={first}-{last} , repeat={repeat} , fade={fade} , fade pattern={pattern}\n"


def creates(letter, tracks):
    return "".join(f"Create {EDITIONS[letter]['names'][k - 1]} ...\n" for k in tracks)


def wav_files(work):
    return sorted(n for n in os.listdir(work) if n != "ursnd.dat" and not n.endswith(".dat"))


class rips(unittest.TestCase):
    def check_file(self, letter, work, k, repeat, fade, pattern):
        entry = EDITIONS[letter]["entries"][k - 1]
        path = os.path.join(work, EDITIONS[letter]["names"][k - 1])
        want = expected_data(os.path.join(work, EDITIONS[letter]["archive"]), entry, repeat, fade, pattern)
        with open(path, "rb") as f:
            got = f.read()
        self.assertEqual(got[:44], header(len(want)), path)
        self.assertEqual(len(got), 44 + len(want), path)
        self.assertTrue(got[44:] == want, f"{path}: data differs")
        # A reader the project did not write sees the same stream.
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()),
                             (2, 44100, 2, len(want) // 4))

    def test_every_program_walks_every_track(self):
        # One pass keeps each walk to the archive's size; edition D also runs the defaults.
        walks = [("a", ["1"], 1), ("b", ["1"], 1), ("c", ["1"], 1), ("d", [], 2)]
        for letter, args, repeat in walks:
            with self.subTest(program=letter):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                n = len(EDITIONS[letter]["names"])
                self.assertEqual(r.stdout.decode(), summary(1, n, repeat, 0, 0) + creates(letter, range(1, n + 1)))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(wav_files(work), sorted(EDITIONS[letter]["names"]))
                for k in range(1, n + 1):
                    self.check_file(letter, work, k, repeat, 0, 0)
                shutil.rmtree(work)

    def test_single_tracks_with_fades(self):
        cases = [
            # program, arguments, track, repeat, fade, pattern
            ("a", ["3", "f10", "p3", "t2"], 2, 3, 10, 3),   # the usual kind of run
            ("a", ["T7", "1", "F5"], 7, 1, -5, 0),
            ("c", ["t17", "p2", "F30", "2"], 17, 2, -30, 2),  # appended fade wraps in a short loop
            ("b", ["t8", "f30", "p1", "3"], 8, 3, 30, 1),     # fade reaches back into the previous pass
            ("b", ["t8", "F30", "p0"], 8, 2, -30, 0),        # last track of the archive: never reads past it
            ("d", ["t1", "F30", "p3", "10"], 1, 10, -30, 3),
        ]
        for letter, args, k, repeat, fade, pattern in cases:
            with self.subTest(program=letter, args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                self.assertEqual(r.stdout.decode(), summary(k, k, repeat, fade, pattern) + creates(letter, [k]))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(wav_files(work), [EDITIONS[letter]["names"][k - 1]])
                self.check_file(letter, work, k, repeat, fade, pattern)
                shutil.rmtree(work)

    def test_validation_messages(self):
        cases = [
            (["11", "f40"], "repeat must be 1-10\n"),
            (["0"], "repeat must be 1-10\n"),
            ([""], "repeat must be 1-10\n"),
            (["-t5"], "repeat must be 1-10\n"),
            (["F31"], "fade must be 0-30\n"),
            (["f99999999999"], "fade must be 0-30\n"),
            (["p4"], "fade pattern must be 0-3\n"),
            (["t0"], "track number must be 1-7\n"),
            (["t8"], "track number must be 1-7\n"),
            (["T"], "track number must be 1-7\n"),
            (["-help"], "repeat must be 1-10\n"),
            (["--HELP"], "repeat must be 1-10\n"),
            (["--list5"], "repeat must be 1-10\n"),
            (["--list", "p9"], "fade pattern must be 0-3\n"),
        ]
        work = folder_with_archive("a")
        for args, message in cases:
            with self.subTest(args=args):
                r = run("a", args, work)
                self.assertEqual(r.stdout.decode(), message)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(wav_files(work), [])
        shutil.rmtree(work)


class failures(unittest.TestCase):
    """Every failure: its message, exit status 1, and a folder with no
    temporary file and no damaged file in it."""

    def assert_clean(self, work):
        self.assertEqual([n for n in os.listdir(work) if n.startswith(".")], [])

    def test_archive_problems(self):
        ext = extent("d")
        cases = [
            ("missing", None, "ursnd.dat not found."),
            ("one frame short", ext - 4, f"ursnd.dat is too short: {ext - 4} bytes, this edition needs {ext}\n"),
            ("empty", 0, f"ursnd.dat is too short: 0 bytes, this edition needs {ext}\n"),
            ("a directory", "dir", "cannot read ursnd.dat\n"),
            ("a named pipe", "fifo", "cannot read ursnd.dat\n"),  # must not hang
        ]
        for what, size, message in cases:
            with self.subTest(what):
                work = tempfile.mkdtemp(dir=SCRATCH)
                if size == "dir":
                    os.mkdir(os.path.join(work, "ursnd.dat"))
                elif size == "fifo":
                    os.mkfifo(os.path.join(work, "ursnd.dat"))
                elif size is not None:
                    with open(os.path.join(work, "ursnd.dat"), "wb") as f:
                        f.truncate(size)
                r = run("d", [], work, timeout=60)
                self.assertEqual(r.stdout.decode(), summary(1, 7, 2, 0, 0) + message)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(sorted(os.listdir(work)), [] if size is None else ["ursnd.dat"])
                shutil.rmtree(work)

    def test_directory_in_place_of_a_track_name(self):
        work = folder_with_archive("d")
        names = EDITIONS["d"]["names"]
        os.mkdir(os.path.join(work, names[2]))
        r = run("d", ["1"], work)
        self.assertEqual(r.stdout.decode(), summary(1, 7, 1, 0, 0) + creates("d", range(1, 4))
                         + f"cannot create {names[2]}\n" + creates("d", range(4, 8)))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(os.path.isdir(os.path.join(work, names[2])))
        self.assertEqual(os.listdir(os.path.join(work, names[2])), [])
        for k in [1, 2, 4, 5, 6, 7]:
            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), 44 + EDITIONS["d"]["entries"][k - 1][2])
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_file_size_limit_keeps_the_older_file(self):
        name = EDITIONS["d"]["names"][0]
        for ignore_in_parent in (True, False):
            with self.subTest(sigxfsz_ignored_by_caller=ignore_in_parent):
                work = folder_with_archive("d")
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"an older rip")

                def limit():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_in_parent else signal.SIG_DFL)

                r = run("d", ["t1"], work, preexec_fn=limit)
                self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1]) + f"cannot write {name}\n")
                self.assertEqual(r.returncode, 1)
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), b"an older rip")
                self.assert_clean(work)
                shutil.rmtree(work)

    def test_file_size_limit_on_standard_output_too(self):
        # The limit strikes the summary line first: no signal may end the run.
        name = EDITIONS["d"]["names"][0]
        work = folder_with_archive("d")
        log = os.path.join(SCRATCH, "log")
        with open(log, "wb") as out:
            r = subprocess.run([os.path.join(BIN, "bgmrip-d"), "t1"], cwd=work, stdout=out,
                               stderr=subprocess.PIPE,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40)))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n")
        self.assertEqual(wav_files(work), [])
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_interrupt_removes_the_file_in_progress(self):
        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                work = folder_with_archive("c")
                p = subprocess.Popen([os.path.join(BIN, "bgmrip-c"), "10"], cwd=work, preexec_fn=no_core,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                lines = [p.stdout.readline() for _ in range(3)]  # summary, track 1, track 2
                p.send_signal(sig)
                p.communicate()
                self.assertEqual(p.returncode, -sig)
                self.assertTrue(lines[2].startswith(b"Create 02 "))
                self.assert_clean(work)
                # Track 1 was complete before track 2 began; nothing partial remains.
                for k, (start, intro, total) in enumerate(EDITIONS["c"]["entries"], 1):
                    path = os.path.join(work, EDITIONS["c"]["names"][k - 1])
                    if k == 1 or os.path.exists(path):
                        self.assertEqual(os.path.getsize(path), 44 + total + 9 * (total - intro), path)
                shutil.rmtree(work)

    def test_standard_output_that_cannot_be_written(self):
        with open("/dev/full", "w") as full:
            r = subprocess.run([os.path.join(BIN, "bgmrip-a"), "--version"], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n")


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


class words(unittest.TestCase):
    """--help, -h, --version and --list: exact words anywhere on the line."""

    def test_help_and_version(self):
        cases = [
            (["--help"], "help"), (["-h"], "help"), (["3", "x", "-h", "t99"], "help"),
            (["--list", "--help"], "help"), (["--version"], "version"), (["f99", "--version"], "version"),
        ]
        for letter in "abcd":
            work = tempfile.mkdtemp(dir=SCRATCH)  # no archive: none is needed
            for args, kind in cases:
                with self.subTest(program=letter, args=args):
                    r = run(letter, args, work)
                    out = r.stdout.decode()
                    self.assertEqual(r.returncode, 0)
                    if kind == "version":
                        self.assertRegex(out, rf"^bgmrip-{letter} \d+\.\d+\.\d+\n$")
                    else:
                        self.assertTrue(out.startswith(f"usage: bgmrip-{letter} "))
                        self.assertIn(EDITIONS[letter]["archive"], out)
                        self.assertTrue(all(columns(l) <= 80 for l in out.splitlines()))
                    self.assertEqual(os.listdir(work), [])
            shutil.rmtree(work)

    def test_list_shows_the_lengths_the_other_arguments_give(self):
        work = folder_with_archive("c")
        r = run("c", ["--list", "3", "F10"], work)
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode().splitlines()
        rows = [l for l in lines if re.match(r"^ ?\d+  \d\d ", l)]
        self.assertEqual(len(rows), 18)
        for k, (row, (start, intro, total)) in enumerate(zip(rows, EDITIONS["c"]["entries"]), 1):
            fields = row.split()
            self.assertEqual(int(fields[0]), k)
            self.assertIn(EDITIONS["c"]["names"][k - 1], row)
            data = total + 2 * (total - intro) + 10 * SECOND
            self.assertEqual(int(fields[-1]), 44 + data)
            ms = data // 4 * 1000 // 44100
            self.assertEqual(fields[-2], f"{ms // 60000}:{ms // 1000 % 60:02d}.{ms % 1000:03d}")
        self.assertEqual(lines[-1], f"kosnd.dat: present, {extent('c')} bytes, long enough")
        self.assertEqual(wav_files(work), [])
        os.unlink(os.path.join(work, "kosnd.dat"))
        r = run("c", ["--list"], work)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines()[-1], "kosnd.dat: not found in the current folder")
        os.mkfifo(os.path.join(work, "kosnd.dat"))
        r = run("c", ["--list"], work, timeout=60)
        self.assertEqual(r.stdout.decode().splitlines()[-1], "kosnd.dat: cannot be read")
        shutil.rmtree(work)


if __name__ == "__main__":
    BIN, MAKE_ARCHIVE = sys.argv[1], sys.argv[2]
    SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    load_editions()
    SCRATCH = tempfile.mkdtemp(prefix="bgmrip-e2e-")
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH)
