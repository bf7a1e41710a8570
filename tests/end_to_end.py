#!/usr/bin/env python3
"""The four programs run for real on generated archives: what they print,
their exit status, and every byte of the files they leave behind.

usage: end_to_end.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--no-tmpfile LIB] [TEST...]

--runner runs the programs through CMD (wine for the Windows build); the
cases that need a POSIX system then skip, each saying why. --no-tmpfile names
the preload library that makes the file system refuse unnamed files, for the
cases about named temporary files.
"""

import argparse
import array
import math
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import wave

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECOND = 176400
ARCHIVE_NAMES = {"a": "kosnd.dat", "b": "kosnd_tr.dat", "c": "kosnd.dat", "d": "ursnd.dat"}
EDITIONS = {}  # letter -> dict(archive, entries [(start, intro, total)], names)
ARGS = None    # the command line above
WINDOWS = False
NL = "\n"      # how the programs end a line on this platform
POSIX_ONLY = "needs a POSIX system: "


def load_editions():
    """The track tables and names from the independent copies of the archive
    layouts and of the file names, which the unit tests also hold the
    programs' tables to."""
    entries = {letter: [] for letter in "abcd"}
    with open(os.path.join(SOURCE, "tests", "edition_numbers.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                letter, _, start, intro, total = line.split()
                entries[letter].append((int(start), int(intro), int(total)))
    all_names = {letter: [] for letter in "abcd"}
    with open(os.path.join(SOURCE, "tests", "edition_names.txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                # Blanks inside a name stay: only the first two fields split off.
                letter, track, name = line.strip().split(None, 2)
                assert int(track) == len(all_names[letter]) + 1, line
                all_names[letter].append(name)
    for letter in "abcd":
        names = all_names[letter]
        assert len(entries[letter]) == len(names), letter
        EDITIONS[letter] = {"archive": ARCHIVE_NAMES[letter], "entries": entries[letter], "names": names}


def extent(letter):
    return max(s + t for s, _, t in EDITIONS[letter]["entries"])


ARCHIVES = {}  # letter -> path of a sparse noise archive, made once


def archive_for(letter):
    if letter not in ARCHIVES:
        path = os.path.join(SCRATCH, f"archive-{letter}")
        subprocess.run(RUNNER + [ARGS.make_archive, letter, "sparse", path], check=True, timeout=120)
        ARCHIVES[letter] = path
    return ARCHIVES[letter]


def new_folder():
    work = tempfile.mkdtemp(dir=SCRATCH)
    os.chmod(work, 0o777)  # for the runs without privileges
    return work


def folder_with_archive(letter):
    """A fresh folder holding (a hard link to) the edition's archive."""
    work = new_folder()
    os.link(archive_for(letter), os.path.join(work, EDITIONS[letter]["archive"]))
    return work


def program(letter):
    return os.path.join(ARGS.program_dir, f"bgmrip-{letter}{EXE}")


def run(letter, args, cwd, **kw):
    kw.setdefault("timeout", 120)
    return subprocess.run(RUNNER + [program(letter)] + args, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def start(letter, args, cwd, **kw):
    return subprocess.Popen(RUNNER + [program(letter)] + args, cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def lines(text):
    """Expected output as the platform ends its lines."""
    return text.replace("\n", NL)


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


def header(size, trailing=0):
    return (b"RIFF" + (size + 36 + trailing).to_bytes(4, "little") + b"WAVEfmt "
            + bytes([16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0])
            + b"data" + size.to_bytes(4, "little"))


def summary(first, last, repeat, fade, pattern):
    return f"track={first}-{last} , repeat={repeat} , fade={fade} , fade pattern={pattern}\n"


def creates(letter, tracks):
    return "".join(f"Create {EDITIONS[letter]['names'][k - 1]} ...\n" for k in tracks)


def wav_files(work):
    return sorted(n for n in os.listdir(work) if n.endswith(".wav"))


def temporaries(work):
    return sorted(n for n in os.listdir(work) if n.startswith("."))


def size_of(letter, k, repeat, fade=0):
    _, intro, total = EDITIONS[letter]["entries"][k - 1]
    return 44 + total + (repeat - 1) * (total - intro) + max(0, -fade) * SECOND


def unprivileged():
    """A preexec function that drops root's privileges, so that file
    permissions apply; None when the tests do not run as root."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def can_run_unprivileged(test):
    try:
        subprocess.run(RUNNER + [program("a"), "--version"], preexec_fn=unprivileged(),
                       stdout=subprocess.DEVNULL, check=True, timeout=30)
    except (OSError, subprocess.CalledProcessError) as e:
        test.skipTest(f"the programs cannot be run without privileges here: {e}")


def no_tmpfile_env():
    """The environment in which the file system refuses unnamed files."""
    env = dict(os.environ, LD_PRELOAD=ARGS.no_tmpfile)
    # A sanitizer build wants its own runtime loaded first; the preload
    # library only forwards calls.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def posix_only(test, reason):
    if WINDOWS:
        test.skipTest(reason)


def unnamed_file_open(pid, folder):
    """Whether the process holds a file of the folder that has no name."""
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            target = os.readlink(os.path.join(fds, fd))
        except OSError:
            continue
        if target.startswith(folder + "/") and target.endswith(" (deleted)"):
            return True
    return False


def wait_for(predicate, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.001)


class rips(unittest.TestCase):
    def check_file(self, letter, work, k, repeat, fade, pattern, loop_points=False):
        entry = EDITIONS[letter]["entries"][k - 1]
        path = os.path.join(work, EDITIONS[letter]["names"][k - 1])
        want = expected_data(os.path.join(work, EDITIONS[letter]["archive"]), entry, repeat, fade, pattern)
        with open(path, "rb") as f:
            got = f.read()
        trailing = 68 if loop_points else 0
        self.assertEqual(got[:44], header(len(want), trailing), path)
        self.assertEqual(len(got), 44 + len(want) + trailing, path)
        self.assertTrue(got[44:44 + len(want)] == want, f"{path}: data differs")
        # A reader the project did not write sees the same stream.
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()),
                             (2, 44100, 2, len(want) // 4))
        return got

    def test_every_program_walks_every_track(self):
        # One pass keeps each walk to the archive's size; edition D also runs the defaults.
        walks = [("a", ["1"], 1), ("b", ["1"], 1), ("c", ["1"], 1), ("d", [], 2)]
        for letter, args, repeat in walks:
            with self.subTest(program=letter):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                n = len(EDITIONS[letter]["names"])
                self.assertEqual(r.stdout.decode(), lines(summary(1, n, repeat, 0, 0) + creates(letter, range(1, n + 1))))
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
                self.assertEqual(r.stdout.decode(), lines(summary(k, k, repeat, fade, pattern) + creates(letter, [k])))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(wav_files(work), [EDITIONS[letter]["names"][k - 1]])
                self.check_file(letter, work, k, repeat, fade, pattern)
                shutil.rmtree(work)

    def test_loop_points(self):
        cases = [
            # program, arguments, track, repeat, fade, pattern
            ("a", ["2", "F8", "p3", "t2"], 2, 2, -8, 3),
            ("b", ["t8", "3", "f30", "p1"], 8, 3, 30, 1),  # a 27 s loop: the fade spans two passes
            ("c", ["t17", "F30", "1"], 17, 1, -30, 0),     # a 27.2 s loop: the appended fade wraps
            ("d", ["t3", "1"], 3, 1, 0, 0),
        ]
        for letter, args, k, repeat, fade, pattern in cases:
            with self.subTest(program=letter, args=args):
                work = folder_with_archive(letter)
                name = os.path.join(work, EDITIONS[letter]["names"][k - 1])
                run(letter, args, work)
                with open(name, "rb") as f:
                    plain = f.read()
                r = run(letter, args + ["--loop-points"], work)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode(), lines(summary(k, k, repeat, fade, pattern) + creates(letter, [k])))
                got = self.check_file(letter, work, k, repeat, fade, pattern, loop_points=True)
                # The same header but for the RIFF size, the same audio, then the chunk.
                self.assertEqual(got[8:44], plain[8:44])
                self.assertEqual(int.from_bytes(got[4:8], "little"), int.from_bytes(plain[4:8], "little") + 68)
                self.assertTrue(got[44:len(plain)] == plain[44:])
                _, intro, total = EDITIONS[letter]["entries"][k - 1]
                chunk = got[len(plain):]
                fields = [int.from_bytes(chunk[i:i + 4], "little") for i in range(8, 68, 4)]
                self.assertEqual(chunk[:8], b"smpl" + (60).to_bytes(4, "little"))
                self.assertEqual(fields, [0, 0, 22675, 60, 0, 0, 0, 1, 0,
                                          0, 0, intro // 4, total // 4 - 1, 0, 0])
                self.check_readers(name, (len(plain) - 44) // 4, intro // 4, total // 4 - 1)
                shutil.rmtree(work)

    def check_readers(self, path, frames, loop_start, loop_end):
        """What readers the project did not write make of a file with loop points."""
        if shutil.which("sndfile-info"):
            info = subprocess.run(["sndfile-info", path], capture_output=True, text=True, timeout=60).stdout
            self.assertRegex(info, rf"Loop Count\s*:\s*1\b")
            self.assertRegex(info, rf"Type\s*:\s*0\s+Start\s*:\s*{loop_start}\s+End\s*:\s*{loop_end}\s")
            self.assertRegex(info, rf"Frames\s*:\s*{frames}\n")
        else:
            print("skipped sndfile-info: not installed (Debian package sndfile-programs)")
        if shutil.which("sox"):
            info = subprocess.run(["sox", "--i", path], capture_output=True, text=True, timeout=60).stdout
            self.assertRegex(info, rf"= {frames} samples")
        else:
            print("skipped sox --i: not installed (Debian package sox)")

    def test_validation_messages(self):
        refusal = "raise the repeat count, or fade after the last pass with F"
        cases = [
            ("a", ["11", "f40"], "repeat must be 1-10\n"),
            ("a", ["0"], "repeat must be 1-10\n"),
            ("a", [""], 'note: "" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["-t5"], 'note: "-t5" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["F31"], "fade must be 0-30\n"),
            ("a", ["f99999999999"], "fade must be 0-30\n"),
            ("a", ["p4"], "fade pattern must be 0-3\n"),
            ("a", ["t0"], "track number must be 1-7\n"),
            ("a", ["t8"], "track number must be 1-7\n"),
            ("a", ["T"], 'note: "T" is read as track 0\ntrack number must be 1-7\n'),
            ("a", ["-help"], 'note: "-help" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["--HELP"], 'note: "--HELP" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["--list5"], 'note: "--list5" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["--loop-point"], 'note: "--loop-point" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["--list", "p9"], "fade pattern must be 0-3\n"),
            # A word without its number: a note for each, in argument order,
            # before anything else.
            ("a", ["--lsit"], 'note: "--lsit" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["-v", "/?x" if WINDOWS else "?"],
             'note: "-v" is read as repeat 0\n' + ('' if WINDOWS else 'note: "?" is read as repeat 0\n')
             + "repeat must be 1-10\n"),
            ("a", ["p", "t", "x", "f"], 'note: "p" is read as fade pattern 0\nnote: "t" is read as track 0\n'
             'note: "x" is read as repeat 0\nnote: "f" is read as fade 0\nrepeat must be 1-10\n'),
            ("a", ["pattern=3", "T 5", "t+", "F-"],
             'note: "pattern=3" is read as fade pattern 0\nnote: "t+" is read as track 0\n'
             'note: "F-" is read as fade 0\ntrack number must be 1-7\n'),
            # Longer than 40 bytes: cut back to a character's first byte. The
            # 13th three-byte character after "ab" takes bytes 38 to 40.
            ("a", ["x" * 41], f'note: "{"x" * 40}..." is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["x" * 40], f'note: "{"x" * 40}" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["ab" + "あ" * 14], 'note: "abああああああああああああ..." is read as repeat 0\n'
             "repeat must be 1-10\n"),
            # Numbers after blanks and a sign, or followed by other text: no note.
            ("a", ["f12s", " 3", "+5", "t\t-1"], "track number must be 1-7\n"),
            # A loop cannot hold faded audio.
            ("a", ["--loop-points", "1", "f1"], f"loop points need an unfaded first loop (track 1): {refusal}\n"),
            ("b", ["--loop-points", "2", "f30"],  # track 8's loop is 27.6 s
             f"loop points need an unfaded first loop (track 8): {refusal}\n"),
            ("b", ["--list", "--loop-points", "2", "f30", "t8"],
             f"loop points need an unfaded first loop (track 8): {refusal}\n"),
            # Only the selected track counts, and the refusal names it.
            ("b", ["--loop-points", "2", "f30", "t8", "--flac"],
             f"loop points need an unfaded first loop (track 8): {refusal}\n"),
            ("c", ["--loop-points", "1", "f1", "t5"], f"loop points need an unfaded first loop (track 5): {refusal}\n"),
            ("c", ["--loop-points", "2", "f28", "t17"],  # 27.2 s of loop
             f"loop points need an unfaded first loop (track 17): {refusal}\n"),
        ]
        for letter, args, message in cases:
            with self.subTest(args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                self.assertEqual(r.stdout.decode(), lines(message))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(wav_files(work), [])
                shutil.rmtree(work)

    def test_loop_points_with_a_fade_after_the_first_loop(self):
        # Track 8 of edition B loops 27.6 s: two passes hold a 27 s fade, and
        # the tracks before it have longer loops.
        work = folder_with_archive("b")
        r = run("b", ["--loop-points", "2", "f27"], work)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(wav_files(work)), 8)
        shutil.rmtree(work)


class failures(unittest.TestCase):
    """Every failure: its message, exit status 1, and a folder with no
    temporary file and no damaged file in it."""

    def assert_clean(self, work):
        self.assertEqual(temporaries(work), [])

    def test_archive_problems(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        cases = [
            # what, program, how the archive is made, message after the summary line
            ("missing", "d", None, "ursnd.dat not found."),
            ("one frame short", "d", ext["d"] - 4,
             f"ursnd.dat is too short: {ext['d'] - 4} bytes, this edition needs {ext['d']}\n"),
            ("empty", "d", 0, f"ursnd.dat is too short: 0 bytes, this edition needs {ext['d']}\n"),
            ("a directory", "d", "dir", "cannot read ursnd.dat: Is a directory\n"),
            ("edition C's archive for edition A", "a", ext["c"],
             f"kosnd.dat has the size of bgmrip-c's archive ({ext['c']} bytes); run bgmrip-c instead\n"),
            ("edition A's archive for edition C", "c", ext["a"],
             f"kosnd.dat has the size of bgmrip-a's archive ({ext['a']} bytes); run bgmrip-a instead\n"),
            ("longer than this edition's and no other's", "a", ext["a"] + 4, None),
        ]
        if not WINDOWS:
            cases += [
                ("a named pipe", "d", "fifo", "cannot read ursnd.dat: Illegal seek\n"),  # must not hang
                ("no permission to read it", "d", "0000", "cannot read ursnd.dat: Permission denied\n"),
            ]
        else:
            print(f"skipped named pipe and permissions: {POSIX_ONLY}Wine maps them otherwise")
        for what, letter, size, message in cases:
            with self.subTest(what):
                work = new_folder()
                path = os.path.join(work, ARCHIVE_NAMES[letter])
                kw = {}
                if size == "dir":
                    os.mkdir(path)
                elif size == "fifo":
                    os.mkfifo(path)
                elif size == "0000":
                    if unprivileged():
                        can_run_unprivileged(self)
                    kw["preexec_fn"] = unprivileged()
                    open(path, "wb").close()
                    os.chmod(path, 0)
                elif size is not None:
                    with open(path, "wb") as f:
                        f.truncate(size)
                r = run(letter, ["t1"], work, **kw)
                if message is None:  # accepted
                    self.assertEqual(r.returncode, 0)
                    self.assertEqual(wav_files(work), [EDITIONS[letter]["names"][0]])
                else:
                    self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + message))
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(os.listdir(work), [] if size is None else [ARCHIVE_NAMES[letter]])
                self.assert_clean(work)
                shutil.rmtree(work)

    def test_folder_problems(self):
        """A track that cannot be created is reported and the run goes on."""
        names = EDITIONS["d"]["names"]
        work = folder_with_archive("d")
        os.mkdir(os.path.join(work, names[2]))
        r = run("d", ["1"], work)
        self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 1, 0, 0) + creates("d", range(1, 4))
                         + f"cannot create {names[2]}: Is a directory\n" + creates("d", range(4, 8))))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(os.path.isdir(os.path.join(work, names[2])))
        self.assertEqual(os.listdir(os.path.join(work, names[2])), [])
        for k in [1, 2, 4, 5, 6, 7]:
            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), size_of("d", k, 1))
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_folder_without_write_permission(self):
        posix_only(self, POSIX_ONLY + "Wine ignores the folder's permissions as it runs as its owner")
        if unprivileged():
            can_run_unprivileged(self)
        names = EDITIONS["d"]["names"]
        work = folder_with_archive("d")
        os.chmod(work, 0o555)
        r = run("d", ["1", "t2"], work, preexec_fn=unprivileged())
        self.assertEqual(r.stdout.decode(), lines(summary(2, 2, 1, 0, 0) + creates("d", [2])
                         + f"cannot create {names[1]}: Permission denied\n"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(os.listdir(work), ["ursnd.dat"])
        os.chmod(work, 0o777)
        shutil.rmtree(work)

    def test_disk_full_keeps_the_older_file(self):
        name = EDITIONS["d"]["names"][0]
        work = new_folder()
        # A file system of 1 MiB, with the archive outside it.
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", work], capture_output=True)
        if r.returncode != 0:
            self.skipTest("needs a small file system: mount -t tmpfs is refused here: "
                          + r.stderr.decode().strip())
        try:
            os.chmod(work, 0o777)
            os.symlink(archive_for("d"), os.path.join(work, "ursnd.dat"))
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"an older rip")
            r = run("d", ["t1"], work)
            self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + creates("d", [1])
                             + f"cannot write {name}: No space left on device\n"))
            self.assertEqual(r.returncode, 1)
            with open(os.path.join(work, name), "rb") as f:
                self.assertEqual(f.read(), b"an older rip")
            self.assertEqual(sorted(os.listdir(work)), sorted([name, "ursnd.dat"]))
        finally:
            subprocess.run(["umount", work], check=True)
        shutil.rmtree(work)

    def test_file_size_limit_keeps_the_older_file(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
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
                self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1])
                                 + f"cannot write {name}: File too large\n")
                self.assertEqual(r.returncode, 1)
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), b"an older rip")
                self.assert_clean(work)
                shutil.rmtree(work)

    def test_file_size_limit_on_standard_output_too(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
        # The limit strikes the summary line first: no signal may end the run.
        work = folder_with_archive("d")
        log = os.path.join(SCRATCH, "log")
        with open(log, "wb") as out:
            r = subprocess.run([program("d"), "t1"], cwd=work, stdout=out, stderr=subprocess.PIPE, timeout=60,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40)))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n")
        self.assertEqual(wav_files(work), [])
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_standard_output_that_cannot_be_written(self):
        posix_only(self, POSIX_ONLY + "/dev/full as standard output")
        with open("/dev/full", "w") as full:
            r = subprocess.run([program("a"), "--version"], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n")


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# Every signal whose default action ends a program, but SIGXFSZ, which the
# programs ignore so that a file-size limit is a write error.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE,
                  signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM,
                  signal.SIGPROF] + ([signal.SIGPOLL] if hasattr(signal, "SIGPOLL") else [])


class endings(unittest.TestCase):
    """However a run ends, no temporary file and no partial track stays,
    except what a SIGKILL leaves where the file system has no unnamed files."""

    def check_leftovers(self, work, letter, repeat):
        self.assertEqual(temporaries(work), [])
        for k, name in enumerate(EDITIONS[letter]["names"], 1):
            path = os.path.join(work, name)
            if os.path.exists(path):
                self.assertEqual(os.path.getsize(path), size_of(letter, k, repeat), path)

    def named_run(self, work, args, **kw):
        """Edition C with named temporary files, so that the file in progress shows."""
        if WINDOWS or not ARGS.no_tmpfile:
            self.skipTest(POSIX_ONLY + "a preload library that refuses unnamed files")
        return start("c", args, work, env=no_tmpfile_env(), **kw)

    def test_each_ending_signal_removes_the_file_in_progress(self):
        for sig in ENDING_SIGNALS:
            with self.subTest(signal=sig.name):
                work = folder_with_archive("c")
                p = self.named_run(work, ["10"], preexec_fn=no_core)
                wait_for(lambda: temporaries(work), "the temporary file")
                p.send_signal(sig)
                p.communicate(timeout=60)
                self.assertEqual(p.returncode, -sig)
                self.check_leftovers(work, "c", 10)
                shutil.rmtree(work)

    def test_an_ignored_signal_stays_ignored(self):
        posix_only(self, POSIX_ONLY + "nohup's ignored SIGHUP")
        work = folder_with_archive("c")

        def ignore_hangup():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        p = start("c", ["10", "t1"], work, preexec_fn=ignore_hangup)
        p.stdout.readline()  # the summary line: the handlers are in place
        p.send_signal(signal.SIGSTOP)

        def state():
            with open(f"/proc/{p.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        wait_for(lambda: state() in "TZ", "the run to stop")
        self.assertEqual(state(), "T", "the run ended too soon")
        p.send_signal(signal.SIGHUP)
        p.send_signal(signal.SIGCONT)
        out, _ = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(wav_files(work), [EDITIONS["c"]["names"][0]])
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_first_process_of_a_pid_namespace(self):
        # There the kernel drops the signal the handler raises again.
        posix_only(self, POSIX_ONLY + "PID namespaces")
        if subprocess.run(["unshare", "--pid", "--fork", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs unshare --pid, which is refused here")
        work = folder_with_archive("c")
        env = no_tmpfile_env() if ARGS.no_tmpfile else None
        # The preload library is for the program only, not for unshare.
        preload = ["env", f"LD_PRELOAD={ARGS.no_tmpfile}"] if env else []
        p = subprocess.Popen(["unshare", "--pid", "--fork"] + preload + [program("c"), "10"], cwd=work,
                             env=dict(env, LD_PRELOAD="") if env else None,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.readline()
        with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
            child = int(f.read().split()[0])
        if env:
            wait_for(lambda: temporaries(work), "the temporary file")
        os.kill(child, signal.SIGTERM)
        out, _ = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM)
        self.assertNotIn(b"cannot", out)
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_killed_runs_leave_nothing_but_a_named_temporary(self):
        # On Windows the hidden file is marked for deletion from the start.
        cases = [("files marked for deletion" if WINDOWS else "unnamed files", None, [])]
        if not WINDOWS and ARGS.no_tmpfile:
            # Only the file in progress: a later run neither reuses nor removes it.
            cases.append(("named temporary files", no_tmpfile_env(), [".bgmrip-PID-0.part"]))
        for what, env, left in cases:
            with self.subTest(what):
                work = folder_with_archive("c")
                p = start("c", ["10", "t1"], work, env=env)
                p.stdout.readline()
                if env or WINDOWS:
                    wait_for(lambda: temporaries(work), "the temporary file")
                else:
                    wait_for(lambda: unnamed_file_open(p.pid, work), "the unnamed file")
                p.kill()
                p.communicate(timeout=60)
                self.assertEqual([n.replace(str(p.pid), "PID") for n in temporaries(work)], left)
                self.assertEqual(wav_files(work), [])
                shutil.rmtree(work)

    def test_ctrl_c_on_windows(self):
        if not WINDOWS:
            self.skipTest("the console's Ctrl-C is Windows'; SIGINT is in the signal table")
        work = folder_with_archive("c")
        p = start("c", ["10"], work)
        for _ in range(3):  # the summary line, track 1, track 2
            p.stdout.readline()
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0xC000013A & 0xFF)  # STATUS_CONTROL_C_EXIT
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)


class files(unittest.TestCase):
    """What the programs promise about the files they replace."""

    def path_kinds(self):
        kinds = [("unnamed files", None)]
        if not WINDOWS and ARGS.no_tmpfile:
            kinds.append(("named temporary files", no_tmpfile_env()))
        return kinds

    def test_a_replaced_file_keeps_its_mode(self):
        name = EDITIONS["d"]["names"][0]
        if WINDOWS:
            # Wine shows a file without write permission as read-only and
            # makes a read-only file so.
            cases = [(None, 0o022, 0o644), (0o444, 0o022, 0o444)]
        else:
            cases = [(None, 0o022, 0o644), (None, 0o027, 0o640), (0o600, 0o022, 0o600),
                     (0o444, 0o022, 0o444), (0o755, 0o077, 0o755)]
        for kind, env in self.path_kinds():
            for older, umask, mode in cases:
                with self.subTest(kind, older=oct(older) if older else None, umask=oct(umask)):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    if older is not None:
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                        os.chmod(path, older)
                    r = run("d", ["t1"], work, env=env, preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(r.returncode, 0)
                    self.assertEqual(os.path.getsize(path), size_of("d", 1, 2))
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                    shutil.rmtree(work)

    def test_a_stale_temporary_is_never_reused(self):
        posix_only(self, POSIX_ONLY + "the process number is known before the program starts")
        # A file left by a killed run whose process number came round again.
        name = EDITIONS["d"]["names"][0]
        for kind, env in self.path_kinds():
            with self.subTest(kind):
                work = folder_with_archive("d")

                def plant():
                    with open(f".bgmrip-{os.getpid()}-0.part", "wb") as f:
                        f.write(b"stale" * 2000000)

                r = run("d", ["t1"], work, env=env, preexec_fn=plant)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 2))
                stale = temporaries(work)
                self.assertEqual(len(stale), 1)
                self.assertEqual(os.path.getsize(os.path.join(work, stale[0])), 10000000)
                shutil.rmtree(work)


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def duration(nbytes):
    ms = nbytes // 4 * 1000 // 44100
    return f"{ms // 60000}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


class words(unittest.TestCase):
    """--help, -h, --version and --list: exact words anywhere on the line."""

    def test_help_and_version(self):
        cases = [
            (["--help"], "help"), (["-h"], "help"), (["3", "x", "-h", "t99"], "help"),
            (["--list", "--help"], "help"), (["--version"], "version"), (["f99", "--version"], "version"),
        ]
        for letter in "abcd":
            work = new_folder()  # no archive: none is needed
            for args, kind in cases:
                with self.subTest(program=letter, args=args):
                    r = run(letter, args, work)
                    out = r.stdout.decode()
                    self.assertEqual(r.returncode, 0)
                    self.assertEqual(out.count("\n"), out.count(NL))
                    if kind == "version":
                        self.assertRegex(out, rf"^bgmrip-{letter} \d+\.\d+\.\d+{NL}$")
                    else:
                        self.assertTrue(out.startswith(f"usage: bgmrip-{letter} "))
                        self.assertIn(EDITIONS[letter]["archive"], out)
                        self.assertIn("--loop-points", out)
                        self.assertTrue(all(columns(l) <= 80 for l in out.splitlines()))
                    self.assertEqual(os.listdir(work), [])
            shutil.rmtree(work)

    def test_list_shows_every_track_and_the_lengths_the_other_arguments_give(self):
        for letter in "abcd":
            n = len(EDITIONS[letter]["entries"])
            # extra arguments, bytes after the audio (None: a FLAC file, no size), tracks listed
            for extra, trailing, tracks in (([], 0, range(1, n + 1)), (["--loop-points"], 68, range(1, n + 1)),
                                            (["--flac"], None, range(1, n + 1)), ([f"t{n}"], 0, [n]),
                                            (["t1", "--flac", "--loop-points"], None, [1])):
                with self.subTest(program=letter, args=extra):
                    work = folder_with_archive(letter)
                    r = run(letter, ["--list", "3", "F10"] + extra, work)
                    self.assertEqual(r.returncode, 0)
                    out = r.stdout.decode().split(NL)
                    self.assertEqual(out[-1], "")
                    rows = [l for l in out if re.match(r"^ ?\d+  \d\d ", l)]
                    self.assertEqual(len(rows), len(tracks))
                    header = out[1]
                    self.assertEqual(header.split(), ["no", "name", "intro", "loop", "loopstart", "looplength",
                                                      "file"] + (["bytes"] if trailing is not None else []))
                    for k, row in zip(tracks, rows):
                        start, intro, total = EDITIONS[letter]["entries"][k - 1]
                        name = EDITIONS[letter]["names"][k - 1]
                        if trailing is None:
                            name = name[:-4] + ".flac"
                        self.assertTrue(row.startswith(f"{k:2d}  {name} "), row)
                        # Every row as wide on the screen as the header.
                        self.assertEqual(columns(row), columns(header), row)
                        data = total + 2 * (total - intro) + 10 * SECOND
                        self.assertEqual(row.split()[-6:] if trailing is not None else row.split()[-5:], [
                            duration(intro), duration(total - intro), str(intro // 4), str((total - intro) // 4),
                            duration(data)] + ([str(44 + data + trailing)] if trailing is not None else []))
                    self.assertEqual(out[-2], f"{ARCHIVE_NAMES[letter]}: present, {extent(letter)} bytes, long enough")
                    self.assertEqual(wav_files(work), [])
                    shutil.rmtree(work)

    def test_list_says_how_the_archive_would_fare(self):
        ext_a, ext_c = extent("a"), extent("c")
        cases = [
            ("missing", None, "kosnd.dat not found."),
            # What a rip would say.
            ("too short", ext_c - 4, f"kosnd.dat is too short: {ext_c - 4} bytes, this edition needs {ext_c}"),
            ("edition A's", ext_a, f"kosnd.dat has the size of bgmrip-a's archive ({ext_a} bytes); run bgmrip-a instead"),
            ("a directory", "dir", "cannot read kosnd.dat: Is a directory"),
        ]
        if not WINDOWS:
            cases.append(("a named pipe", "fifo", "cannot read kosnd.dat: Illegal seek"))
        for what, size, line in cases:
            with self.subTest(what):
                work = new_folder()
                path = os.path.join(work, "kosnd.dat")
                if size == "dir":
                    os.mkdir(path)
                elif size == "fifo":
                    os.mkfifo(path)
                elif size is not None:
                    with open(path, "wb") as f:
                        f.truncate(size)
                r = run("c", ["--list"], work)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode().split(NL)[-2], line)
                shutil.rmtree(work)


class archive_words(unittest.TestCase):
    """A word that names the archive file, the notes for words without a
    number, and the program named when the archive is missing."""

    def sized(self, path, size):
        """A file of exactly size bytes (sparse): the checks look at sizes only."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)

    def native(self, path):
        """How a user of the platform writes path: with backslashes on Windows
        (Wine's drive Z: is the root of the file system)."""
        return "Z:" + path.replace("/", "\\") if WINDOWS else path

    def test_a_named_archive_is_read_and_the_tracks_go_into_the_current_folder(self):
        d1 = EDITIONS["d"]["names"][0]
        cases = [
            # what, where the archive is (relative to a scratch folder), the word, run in
            ("absolute", "game/ursnd.dat", ["ABS"], "here"),
            ("relative, through a folder with a blank and Japanese", "ゲーム の フォルダ/ursnd.dat",
             ["../ゲーム の フォルダ/ursnd.dat"], "here"),
            ("renamed", "here/copy of the archive.bin", ["./copy of the archive.bin"], "here"),
            ("the last such word wins", "game/ursnd.dat", ["elsewhere/none.dat", "ABS"], "here"),
        ]
        for what, where, words, cwd in cases:
            with self.subTest(what):
                top = new_folder()
                os.makedirs(os.path.join(top, cwd))
                archive = os.path.join(top, where)
                os.makedirs(os.path.dirname(archive), exist_ok=True)
                os.link(archive_for("d"), archive)
                args = [self.native(archive) if w == "ABS" else w for w in words] + ["1", "t1"]
                work = os.path.join(top, cwd)
                r = run("d", args, work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 1, 0, 0) + creates("d", [1])))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(wav_files(work), [d1])
                self.assertEqual(os.path.getsize(os.path.join(work, d1)), size_of("d", 1, 1))
                self.assertEqual(wav_files(os.path.dirname(archive)), [] if cwd not in where else [d1])
                r = run("d", args[:-2] + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 f"{args[-3]}: present, {extent('d')} bytes, long enough")
                shutil.rmtree(top)

    def test_what_is_said_of_a_named_archive(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        cases = [
            # program, file made (relative), its size, the word, message after the summary line
            ("d", None, None, "nowhere/ursnd.dat", "nowhere/ursnd.dat not found."),
            ("d", "game/ursnd.dat", 1000, "game/ursnd.dat",
             f"game/ursnd.dat is too short: 1000 bytes, this edition needs {ext['d']}\n"),
            # Any name is accepted, so only the size tells another edition's archive.
            ("d", "game/music.bin", ext["a"], "game/music.bin",
             f"game/music.bin has the size of bgmrip-a's archive ({ext['a']} bytes); run bgmrip-a instead\n"),
            ("b", "game/kosnd_tr.dat", ext["c"], "game/kosnd_tr.dat",
             f"game/kosnd_tr.dat has the size of bgmrip-c's archive ({ext['c']} bytes); run bgmrip-c instead\n"),
            ("a", "game/kosnd.dat", ext["d"], "./game/kosnd.dat",
             f"./game/kosnd.dat has the size of bgmrip-d's archive ({ext['d']} bytes); run bgmrip-d instead\n"),
            ("d", "game", "dir", "game/", "cannot read game/: Is a directory\n"),
        ]
        for letter, made, size, word, message in cases:
            with self.subTest(word=word, size=size):
                work = new_folder()
                if size == "dir":
                    os.mkdir(os.path.join(work, made))
                elif made:
                    self.sized(os.path.join(work, made), size)
                r = run(letter, [word, "t1"], work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + message))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(wav_files(work), [])
                # The listing ends with the same words, and a line end.
                r = run(letter, ["--list", word], work)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.decode().endswith(lines(message.rstrip("\n") + "\n")))
                shutil.rmtree(work)

    def test_windows_drive_letters_name_files(self):
        if not WINDOWS:
            self.skipTest("drive letters are Windows'")
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        work = folder_with_archive("a")
        drive = os.path.join(prefix, "dosdevices", "t:")
        if os.path.lexists(drive):
            os.unlink(drive)
        os.symlink(work, drive)
        try:
            # Drive T: would otherwise be a track word, F: a fade.
            for word in ["T:kosnd.dat", "T:\\kosnd.dat", "t:/kosnd.dat"]:
                with self.subTest(word):
                    r = run("a", [word, "1", "t7"], new_folder())
                    self.assertEqual(r.stdout.decode(), lines(summary(7, 7, 1, 0, 0) + creates("a", [7])))
                    self.assertEqual(r.returncode, 0)
            r = run("a", ["T:\\none\\kosnd.dat"], work)
            self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 2, 0, 0)) + "T:\\none\\kosnd.dat not found.")
        finally:
            os.unlink(drive)
        shutil.rmtree(work)

    def test_a_missing_archive_names_the_program_whose_archive_is_there(self):
        ext = {letter: extent(letter) for letter in "abcd"}
        # Every edition's archive beside every other program that reads
        # another name: that program says which one to run.
        cases = []
        for owner in "abcd":
            for letter in "abcd":
                if ARCHIVE_NAMES[letter] != ARCHIVE_NAMES[owner]:
                    cases.append((letter, {ARCHIVE_NAMES[owner]: ext[owner]}, "",
                                  f" The folder holds {ARCHIVE_NAMES[owner]}, the archive of bgmrip-{owner}:"
                                  f" run bgmrip-{owner} instead\n"))
        cases += [
            # A size that matches no edition, or another edition's of another name: no hint.
            ("b", {"kosnd.dat": ext["a"] + 4}, "", ""),
            ("b", {"ursnd.dat": ext["a"]}, "", ""),
            # The first in the order of the programs.
            ("b", {"kosnd.dat": ext["c"], "ursnd.dat": ext["d"]}, "",
             " The folder holds kosnd.dat, the archive of bgmrip-c: run bgmrip-c instead\n"),
            # A named archive's folder is where the others are looked for.
            ("d", {"game/kosnd_tr.dat": ext["b"]}, "game/",
             " The folder holds kosnd_tr.dat, the archive of bgmrip-b: run bgmrip-b instead\n"),
            ("d", {"kosnd_tr.dat": ext["b"]}, "game/", ""),
        ]
        for letter, made, folder, hint in cases:
            with self.subTest(program=letter, files=made, folder=folder):
                work = new_folder()
                for name, size in made.items():
                    self.sized(os.path.join(work, name), size)
                args = [folder + ARCHIVE_NAMES[letter]] if folder else []
                r = run(letter, args, work)
                n = len(EDITIONS[letter]["names"])
                self.assertEqual(r.stdout.decode(),
                                 lines(summary(1, n, 2, 0, 0) + folder + ARCHIVE_NAMES[letter] + " not found." + hint))
                self.assertEqual(r.returncode, 1)
                r = run(letter, args + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 folder + ARCHIVE_NAMES[letter] + " not found." + hint.rstrip("\n"))
                shutil.rmtree(work)

    def test_notes_come_first_and_the_run_goes_on(self):
        cases = [
            (["F", "8", "t1"], 'note: "F" is read as fade 0\n', 8, 0),
            (["--fade", "8", "t1"], 'note: "--fade" is read as repeat 0\n', 8, 0),
            (["fade=10", "t1"], 'note: "fade=10" is read as fade 0\n', 2, 0),
            (["t1", "f12s", " 3", "+5"], "", 5, 12),
        ]
        for args, notes, repeat, fade in cases:
            with self.subTest(args=args):
                work = folder_with_archive("d")
                r = run("d", args, work)
                self.assertEqual(r.stdout.decode(), lines(notes + summary(1, 1, repeat, fade, 0) + creates("d", [1])))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(os.path.getsize(os.path.join(work, EDITIONS["d"]["names"][0])),
                                 size_of("d", 1, repeat))
                # --help and --version say nothing of them.
                r = run("d", args + ["--version"], work)
                self.assertRegex(r.stdout.decode(), rf"^bgmrip-d \d+\.\d+\.\d+{NL}$")
                shutil.rmtree(work)


class generator(unittest.TestCase):
    """The test-archive generator covers exactly each edition's extent."""

    def test_archive_sizes(self):
        for letter, kind in (("d", "noise"), ("d", "tones"), ("b", "sparse")):
            with self.subTest(edition=letter, kind=kind):
                path = os.path.join(SCRATCH, f"generated-{letter}-{kind}")
                subprocess.run(RUNNER + [ARGS.make_archive, letter, kind, path], check=True, timeout=120)
                self.assertEqual(os.path.getsize(path), extent(letter))
                os.unlink(path)


def main():
    global ARGS, RUNNER, EXE, WINDOWS, NL, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("make_archive")
    parser.add_argument("--runner", default="")
    parser.add_argument("--no-tmpfile", default="")
    ARGS, tests = parser.parse_known_args()
    if ARGS.no_tmpfile and not os.path.exists(ARGS.no_tmpfile):
        parser.error(f"no such preload library: {ARGS.no_tmpfile}")
    RUNNER = ARGS.runner.split()
    WINDOWS = bool(RUNNER)
    EXE = ".exe" if WINDOWS else ""
    NL = "\r\n" if WINDOWS else "\n"
    load_editions()
    SCRATCH = tempfile.mkdtemp(prefix="bgmrip-e2e-")
    os.chmod(SCRATCH, 0o755)
    try:
        unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
    finally:
        shutil.rmtree(SCRATCH)


if __name__ == "__main__":
    main()
