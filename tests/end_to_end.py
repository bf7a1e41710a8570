#!/usr/bin/env python3
"""The four programs run for real on generated archives: what they print,
their exit status, and every byte of the files they leave behind.

usage: end_to_end.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]

--runner runs the programs through CMD (wine for the Windows build); the
cases that need a POSIX system then skip, each saying why. --fs-faults names
the preload library that makes the file system refuse unnamed files, fail
chosen calls or hold a run at one, for the cases about temporary files.
"""

import argparse
import array
import errno
import fcntl
import math
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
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
# How long a program may take before the suite calls it hung: far beyond what
# any run needs even on a loaded machine, since a test waits for events, not
# for a time.
GUARD = 600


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
        subprocess.run(RUNNER + [ARGS.make_archive, letter, "sparse", path], check=True, timeout=GUARD)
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
    kw.setdefault("timeout", GUARD)
    return subprocess.run(RUNNER + [program(letter)] + args, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def start(letter, args, cwd, **kw):
    return subprocess.Popen(RUNNER + [program(letter)] + args, cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def native_path(path):
    """An absolute path as the programs under test see it."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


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
        return expected_data_of(data, -abs(fade) * SECOND, fade, pattern)
    return bytes(data)


def expected_data_of(data, begin, fade, pattern):
    """data with its bytes from begin on (negative: counted from the end)
    scaled as the last |fade| seconds of a file are."""
    data = bytearray(data)
    begin = len(data) + begin if begin < 0 else begin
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


def length_summary(first, last, length, fade, pattern):
    return f"track={first}-{last} , length={length} , fade={fade} , fade pattern={pattern}\n"


def split_summary(first, last):
    return f"track={first}-{last} , split into intro and loop\n"


SPLIT_REFUSAL = ("--split writes each track's intro and loop once: leave out the repeat count, the length "
                 "and the fade\n")
LENGTH_REFUSAL = "length must be 0:01 to 6:00:00 (seconds, M:SS or H:MM:SS)\n"


def passes_for(entry, seconds):
    """The fewest passes, at least 1, whose intro and loop sections last at
    least that many seconds, counted in frames."""
    _, intro, total = entry
    want, p = seconds * 44100, 1
    while intro // 4 + p * ((total - intro) // 4) < want:
        p += 1
    return p


def split_names(letter, k, ext=".wav"):
    stem = EDITIONS[letter]["names"][k - 1][:-len(".wav")]
    return [f"{stem} (intro){ext}", f"{stem} (loop){ext}"]


def smpl_fields(chunk):
    return [int.from_bytes(chunk[i:i + 4], "little") for i in range(8, 68, 4)]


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
                       stdout=subprocess.DEVNULL, check=True, timeout=GUARD)
    except (OSError, subprocess.CalledProcessError) as e:
        test.skipTest(f"the programs cannot be run without privileges here: {e}")


def no_tmpfile_env():
    """The environment in which the file system refuses unnamed files."""
    return faults_env(BGMRIP_REFUSE_TMPFILE=errno.EOPNOTSUPP)


def faults_env(**faults):
    """The environment in which the preload library makes the file system
    misbehave as its variables ask (see fs_faults.cpp)."""
    env = dict(os.environ, LD_PRELOAD=ARGS.fs_faults, **{k: str(v) for k, v in faults.items()})
    # A sanitizer build wants its own runtime loaded first; the preload
    # library only forwards calls.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def temporary_kinds():
    """The kinds of temporary file a run can use: on POSIX systems also the
    named ones, where the preload library makes the system refuse unnamed files."""
    kinds = [("files marked for deletion" if WINDOWS else "unnamed files", None)]
    if not WINDOWS and ARGS.fs_faults:
        kinds.append(("named temporary files", no_tmpfile_env()))
    return kinds


def gate():
    """Where the preload library holds a run (BGMRIP_HOLD): it makes
    gate() + ".held" on arriving and goes on once gate() exists."""
    return os.path.join(SCRATCH, "gate")


def wait_at_gate(process):
    wait_for(lambda: os.path.exists(gate() + ".held"), "the run to reach the held call", process)
    os.unlink(gate() + ".held")


def wine_traced():
    """The environment in which Wine names each module a program loads, on
    lines that begin with the process's number."""
    return dict(os.environ, WINEDEBUG="+pid,+loaddll")


def wine_process_number(trace, letter):
    """The Windows number of the process of program letter, from the trace
    wine_traced asks for; None when this Wine does not write it."""
    m = re.search(rf"^([0-9a-f]+):[0-9a-f]+:trace:loaddll:.*bgmrip-{letter}\.exe", trace, re.M)
    return int(m.group(1), 16) if m else None


def dead_pid():
    """The number of a process that has ended."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def read_only_mount(test, folder):
    """Makes folder a read-only view of itself, which even root cannot write
    into; skips the test (or the subtest it runs in) where mounts are refused."""
    r = subprocess.run(["mount", "--bind", folder, folder], capture_output=True)
    if r.returncode == 0:
        r = subprocess.run(["mount", "-o", "remount,bind,ro", folder], capture_output=True)
        if r.returncode != 0:
            subprocess.run(["umount", folder])
    if r.returncode != 0:
        test.skipTest("needs a read-only bind mount, which is refused here: " + r.stderr.decode().strip())


def finished(p):
    """A started program's end, as run gives it."""
    out, err = p.communicate(timeout=GUARD)
    return subprocess.CompletedProcess(p.args, p.returncode, out, err)


def shown(r):
    """What a finished program printed, for the message of a failed assertion."""
    def text(stream):
        return "(not captured)" if stream is None else repr(stream.decode(errors="replace"))
    return (f"\n{' '.join(map(str, r.args))}\nexit status {r.returncode}"
            f"\nstdout: {text(r.stdout)}\nstderr: {text(r.stderr)}")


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


def wait_for(predicate, what, process, seconds=300):
    """Waits for an event in a run of process, and fails as soon as the
    process has ended without it. The deadline only keeps a run that hangs
    from hanging the suite, so it is far beyond what a loaded machine needs."""
    deadline = time.monotonic() + seconds
    while not predicate():
        if process.poll() is not None:
            if predicate():
                return
            raise AssertionError(f"the program ended (status {process.returncode}) before {what}")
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
                self.assertEqual(r.stdout.decode(), lines(summary(1, n, repeat, 0, 0) + creates(letter, range(1, n + 1))),
                                 shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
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
                self.assertEqual(r.stdout.decode(), lines(summary(k, k, repeat, fade, pattern) + creates(letter, [k])),
                                 shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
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
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(r.stdout.decode(), lines(summary(k, k, repeat, fade, pattern) + creates(letter, [k])),
                                 shown(r))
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
            info = subprocess.run(["sndfile-info", path], capture_output=True, text=True, timeout=GUARD).stdout
            self.assertRegex(info, rf"Loop Count\s*:\s*1\b")
            self.assertRegex(info, rf"Type\s*:\s*0\s+Start\s*:\s*{loop_start}\s+End\s*:\s*{loop_end}\s")
            self.assertRegex(info, rf"Frames\s*:\s*{frames}\n")
        else:
            print("skipped sndfile-info: not installed (Debian package sndfile-programs)")
        if shutil.which("sox"):
            info = subprocess.run(["sox", "--i", path], capture_output=True, text=True, timeout=GUARD).stdout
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
            ("a", ["-help"], 'note: "-help" is read as repeat 0; did you mean --help?\nrepeat must be 1-10\n'),
            ("a", ["--HELP"], 'note: "--HELP" is read as repeat 0; did you mean --help?\nrepeat must be 1-10\n'),
            ("a", ["--list5"], 'note: "--list5" is read as repeat 0; did you mean --list?\nrepeat must be 1-10\n'),
            ("a", ["--loop-point"], 'note: "--loop-point" is read as repeat 0; did you mean --loop-points?\nrepeat must be 1-10\n'),
            ("a", ["--list", "p9"], "fade pattern must be 0-3\n"),
            # A word without its number: a note for each, in argument order,
            # before anything else.
            ("a", ["--lsit"], 'note: "--lsit" is read as repeat 0; did you mean --list?\nrepeat must be 1-10\n'),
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
            # With a length each track has its own passes: 20 seconds give
            # track 1 one pass (and 40 seconds track 8 two), which the fade
            # would reach into.
            ("b", ["--loop-points", "--length=20", "f30"],
             "loop points need an unfaded first loop (track 1): raise the length, or fade after the last pass with F\n"),
            ("b", ["--loop-points", "--length=40", "f28", "t8"],
             "loop points need an unfaded first loop (track 8): raise the length, or fade after the last pass with F\n"),
            ("b", ["--loop-points", "--length=1:06", "f30", "2"], f"loop points need an unfaded first loop (track 8): {refusal}\n"),
            # A malformed length in force, in the repeat count's place.
            ("a", ["--length=bad", "f40", "p9"], LENGTH_REFUSAL),
            ("a", ["3", "--length"], LENGTH_REFUSAL),
            ("a", ["--length=", "--flac"], LENGTH_REFUSAL),
            ("a", ["--list", "--length=6:00:01"], LENGTH_REFUSAL),
            ("a", ["--length=10:00", "0"], "repeat must be 1-10\n"),
            # --split takes no repeat count, length or fade, before any other check.
            ("a", ["--split", "3"], SPLIT_REFUSAL),
            ("a", ["2", "--split", "t1", "--loop-points"], SPLIT_REFUSAL),
            ("a", ["--split", "--length=10:00"], SPLIT_REFUSAL),
            ("a", ["--split", "--length=bad", "3"], SPLIT_REFUSAL),
            ("a", ["--split", "f5", "--flac"], SPLIT_REFUSAL),
            ("a", ["--split", "F0", "F5"], SPLIT_REFUSAL),
            ("a", ["--split", "11", "p9", "t0"], SPLIT_REFUSAL),
            ("a", ["--list", "--split", "3"], SPLIT_REFUSAL),
            ("a", ["--split", "x"], 'note: "x" is read as repeat 0\n' + SPLIT_REFUSAL),
            ("a", ["--split", "p9"], "fade pattern must be 0-3\n"),
        ]
        for letter, args, message in cases:
            with self.subTest(args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                self.assertEqual(r.stdout.decode(), lines(message), shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(wav_files(work), [])
                shutil.rmtree(work)

    def test_a_length_sets_each_tracks_passes(self):
        cases = [
            # program, arguments, track, seconds (None: the repeat count below), repeat, fade, pattern
            ("c", ["--length=10:00", "F10", "t3"], 3, 600, None, -10, 0),   # 14 passes of a 43 s loop
            ("c", ["--length=6:38", "t14"], 14, 398, None, 0, 0),          # intro + 2 loops: 398.7 s
            ("c", ["--length=0399", "f10", "p3", "t14"], 14, 399, None, 10, 3),
            ("b", ["--length=0:01", "t1"], 1, 1, None, 0, 0),              # shorter than the intro
            ("b", ["--length=1:30", "F30", "p1", "--loop-points", "t8"], 8, 90, None, -30, 1),
            ("a", ["3", "--length=2:00", "t2"], 2, 120, None, 0, 0),       # the later word wins
            ("a", ["--length=2:00", "3", "t2"], 2, None, 3, 0, 0),
            ("d", ["--length=bad", "1", "t1"], 1, None, 1, 0, 0),          # overridden, never reported
        ]
        for letter, args, k, seconds, repeat, fade, pattern in cases:
            with self.subTest(program=letter, args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                if seconds is None:
                    line = summary(k, k, repeat, fade, pattern)
                else:
                    line = length_summary(k, k, seconds, fade, pattern)
                    repeat = passes_for(EDITIONS[letter]["entries"][k - 1], seconds)
                self.assertEqual(r.stdout.decode(), lines(line + creates(letter, [k])), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), [EDITIONS[letter]["names"][k - 1]])
                self.check_file(letter, work, k, repeat, fade, pattern, "--loop-points" in args)
                shutil.rmtree(work)

    def test_length_syntax(self):
        # (word, seconds), None for a word refused
        cases = [
            ("--length=600", 600), ("--length=10:00", 600), ("--length=1:00:00", 3600), ("--length=90:00", 5400),
            ("--length=0600", 600), ("--length=00001", 1), ("--length=0:01", 1), ("--length=0:00:01", 1),
            ("--length=6:00:00", 21600), ("--length=21600", 21600), ("--length=360:00", 21600),
            ("--length=5:59:59", 21599), ("--length=1:59", 119),
            ("--length", None), ("--length=", None), ("--length=0", None), ("--length=0:00", None),
            ("--length=0:00:00", None), ("--length=21601", None), ("--length=6:00:01", None),
            ("--length=99999", None), ("--length=000600", None), ("--length=1:5", None), ("--length=1:60", None),
            ("--length=1:005", None), ("--length=1:00:60", None), ("--length=1:00:00:00", None),
            ("--length=+5", None), ("--length=-5", None), ("--length= 5", None), ("--length=5 ", None),
            ("--length=5s", None), ("--length=1:", None), ("--length=:30", None), ("--length=1::00", None),
            ("--length10", None), ("--length==5", None), ("--length=1.5", None), ("--length=１０", None),
        ]
        work = folder_with_archive("a")
        for word, seconds in cases:
            with self.subTest(word=word):
                if seconds is None:
                    r = run("a", [word, "t1"], work)
                    self.assertEqual((r.stdout.decode(), r.returncode), (lines(LENGTH_REFUSAL), 1), shown(r))
                    self.assertEqual(wav_files(work), [])
                else:
                    r = run("a", [word, "--list", "t1"], work)
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertEqual(r.stdout.decode().split(NL)[0],
                                     f"bgmrip-a: 7 tracks; length={seconds} , fade=0 , fade pattern=0", shown(r))
        shutil.rmtree(work)

    def test_a_file_past_2_gib(self):
        # Edition A's track 1 for three and a half hours: 191 passes, its
        # fade and loop points written past 2 GiB.
        letter, k, seconds, fade, pattern = "a", 1, 3 * 3600 + 30 * 60, 5, 1
        entry = EDITIONS[letter]["entries"][k - 1]
        start, intro, total = entry
        passes = passes_for(entry, seconds)
        data = total + (passes - 1) * (total - intro)
        self.assertEqual((passes, data), (191, 2229724160))
        work = folder_with_archive(letter)
        free = shutil.disk_usage(work).free
        if free < data + (1 << 30):
            shutil.rmtree(work)
            self.skipTest(f"the disk holding {SCRATCH} has {free} bytes free; a file of {data + 112} bytes and "
                          "a gigabyte to spare are needed")
        r = run(letter, ["--length=3:30:00", f"f{fade}", f"p{pattern}", "--loop-points", f"t{k}"], work)
        self.assertEqual(r.stdout.decode(), lines(length_summary(k, k, seconds, fade, pattern) + creates(letter, [k])),
                         shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        path = os.path.join(work, EDITIONS[letter]["names"][k - 1])
        self.assertEqual(os.path.getsize(path), 44 + data + 68)
        with open(os.path.join(work, EDITIONS[letter]["archive"]), "rb") as f:
            f.seek(start)
            track = f.read(total)
        section = track[intro:]
        fade_bytes = fade * SECOND
        # The last pass's last seconds, faded as the gains say.
        tail = expected_data_of(section[-fade_bytes:], -fade_bytes, fade, pattern)
        with open(path, "rb") as f:
            self.assertEqual(f.read(44), header(data, 68))
            for p in range(passes):
                want = track if p == 0 else section
                if p == passes - 1:
                    want = want[:-fade_bytes] + tail
                got = f.read(len(want))
                self.assertTrue(got == want, f"pass {p + 1} differs")
            chunk = f.read()
        self.assertEqual(chunk[:8], b"smpl" + (60).to_bytes(4, "little"))
        self.assertEqual(smpl_fields(chunk), [0, 0, 22675, 60, 0, 0, 0, 1, 0, 0, 0, intro // 4, total // 4 - 1, 0, 0])
        with wave.open(path, "rb") as w:
            self.assertEqual(w.getnframes(), data // 4)
        self.check_readers(path, data // 4, intro // 4, total // 4 - 1)
        shutil.rmtree(work)

    def test_split_writes_the_intro_and_one_loop(self):
        cases = [
            # program, arguments, tracks, loop points
            ("a", ["--split", "t2"], [2], False),
            ("a", ["--split", "--loop-points", "p3", "F0"], range(1, 8), True),
            ("b", ["KOSND_TR.DAT" if WINDOWS else "kosnd_tr.dat", "--split", "--loop-points", "t8"], [8], True),
            ("c", ["t17", "--split", "f0"], [17], False),
        ]
        for letter, args, tracks, loop_points in cases:
            with self.subTest(program=letter, args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                tracks = list(tracks)
                names = [n for k in tracks for n in split_names(letter, k)]
                self.assertEqual(r.stdout.decode(),
                                 lines(split_summary(tracks[0], tracks[-1]) + "".join(f"Create {n} ...\n" for n in names)),
                                 shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), sorted(names))
                with open(os.path.join(work, EDITIONS[letter]["archive"]), "rb") as f:
                    archive = f.read()
                one_pass = new_folder()
                os.link(os.path.join(work, EDITIONS[letter]["archive"]), os.path.join(one_pass, EDITIONS[letter]["archive"]))
                for k in tracks:
                    start, intro, total = EDITIONS[letter]["entries"][k - 1]
                    intro_name, loop_name = (os.path.join(work, n) for n in split_names(letter, k))
                    with open(intro_name, "rb") as f:
                        got_intro = f.read()
                    with open(loop_name, "rb") as f:
                        got_loop = f.read()
                    # The intro carries no loop mark; the loop file loops whole.
                    self.assertEqual(got_intro, header(intro) + archive[start:start + intro], intro_name)
                    loop = total - intro
                    self.assertEqual(got_loop[:44 + loop], header(loop, 68 if loop_points else 0)
                                     + archive[start + intro:start + total], loop_name)
                    if loop_points:
                        chunk = got_loop[44 + loop:]
                        self.assertEqual(chunk[:8], b"smpl" + (60).to_bytes(4, "little"))
                        self.assertEqual(smpl_fields(chunk), [0, 0, 22675, 60, 0, 0, 0, 1, 0,
                                                              0, 0, 0, loop // 4 - 1, 0, 0])
                        self.check_readers(loop_name, loop // 4, 0, loop // 4 - 1)
                    else:
                        self.assertEqual(len(got_loop), 44 + loop)
                    # Played one after the other, the two are a one-pass rip.
                    run(letter, ["1", f"t{k}"], one_pass)
                    with open(os.path.join(one_pass, EDITIONS[letter]["names"][k - 1]), "rb") as f:
                        self.assertTrue(f.read()[44:] == got_intro[44:] + got_loop[44:44 + loop])
                shutil.rmtree(one_pass)
                shutil.rmtree(work)

    def test_loop_points_with_a_fade_after_the_first_loop(self):
        # Track 8 of edition B loops 27.6 s: two passes hold a 27 s fade, and
        # the tracks before it have longer loops.
        work = folder_with_archive("b")
        r = run("b", ["--loop-points", "2", "f27"], work)
        self.assertEqual(r.returncode, 0, shown(r))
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
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertEqual(wav_files(work), [EDITIONS[letter]["names"][0]])
                else:
                    self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + message), shown(r))
                    self.assertEqual(r.returncode, 1, shown(r))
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
                         + f"cannot create {names[2]}: Is a directory\n" + creates("d", range(4, 8))), shown(r))
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertTrue(os.path.isdir(os.path.join(work, names[2])))
        self.assertEqual(os.listdir(os.path.join(work, names[2])), [])
        for k in [1, 2, 4, 5, 6, 7]:
            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), size_of("d", k, 1))
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_a_folder_that_takes_no_file(self):
        """A folder where no file can be made is said once, with its absolute
        path, and ends the run, instead of a line for every track."""
        cases = [
            # what, how the folder is made so, the system's reason
            # Wine answers a read-only file system with access denied.
            ("a read-only file system", "mount", "Permission denied" if WINDOWS else "Read-only file system"),
        ]
        if WINDOWS:
            print(f"skipped a folder without write permission: {POSIX_ONLY}"
                  "Wine ignores the folder's permissions as it runs as its owner")
        else:
            cases.append(("no permission to write", "chmod", "Permission denied"))
        for what, how, reason in cases:
            with self.subTest(what):
                work = folder_with_archive("d")
                kw = {}
                if how == "chmod":
                    if unprivileged():
                        can_run_unprivileged(self)
                    kw["preexec_fn"] = unprivileged()
                    os.chmod(work, 0o555)
                else:
                    read_only_mount(self, work)
                try:
                    r = run("d", ["1"], work, **kw)
                finally:
                    if how == "mount":
                        subprocess.run(["umount", work], check=True)
                self.assertEqual((r.returncode, r.stdout.decode()),
                                 (1, lines(summary(1, 7, 1, 0, 0) + creates("d", [1])
                                           + f"cannot write into {native_path(work)}: {reason}\n")), shown(r))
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
            for kind, env in temporary_kinds():
                with self.subTest(kind):
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                    r = run("d", ["t1"], work, env=env)
                    self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + creates("d", [1])
                                     + f"cannot write {name}: No space left on device\n"), shown(r))
                    self.assertEqual(r.returncode, 1, shown(r))
                    with open(os.path.join(work, name), "rb") as f:
                        self.assertEqual(f.read(), b"an older rip")
                    self.assertEqual(sorted(os.listdir(work)), sorted([name, "ursnd.dat"]))
        finally:
            subprocess.run(["umount", work], check=True)
        shutil.rmtree(work)

    def test_file_size_limit_keeps_the_older_file(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
        name = EDITIONS["d"]["names"][0]
        for (kind, env), ignore_in_parent in [(k, i) for k in temporary_kinds() for i in (True, False)]:
            with self.subTest(kind, sigxfsz_ignored_by_caller=ignore_in_parent):
                work = folder_with_archive("d")
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"an older rip")

                def limit():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_in_parent else signal.SIG_DFL)

                r = run("d", ["t1"], work, preexec_fn=limit, env=env)
                self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1])
                                 + f"cannot write {name}: File too large\n", shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                with open(os.path.join(work, name), "rb") as f:
                    self.assertEqual(f.read(), b"an older rip")
                self.assert_clean(work)
                shutil.rmtree(work)

    def test_injected_file_system_faults(self):
        """Calls that fail as they do on some systems, made to by the preload library."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that fails calls")
        names = EDITIONS["d"]["names"]
        both, unnamed = [k for k, _ in temporary_kinds()], ["unnamed files"]
        every = ["1"]
        cases = [
            # what, faults, temporaries, what has track 1's name, arguments,
            # what follows each Create line (track: message), exit status, left
            ("the older file cannot be looked at", {"BGMRIP_FAIL_LSTAT": errno.EIO}, both, "older", ["1", "t1"],
             {1: "cannot create {}: Input/output error\n"}, 1, []),
            ("the older file cannot be looked at, for want of permission", {"BGMRIP_FAIL_LSTAT": errno.EACCES},
             both, "older", ["1", "t1"], {1: "cannot create {}: Permission denied\n"}, 1, []),
            # No /proc, and a kernel that links a descriptor only for the
            # privileged: written again through a named file, said nowhere.
            # Once refused, the rest of the run does not try again: a third
            # link (track 2's first) ends the program.
            ("no way to name an unnamed file: every track written all the same",
             {"BGMRIP_FAIL_LINKAT": errno.ENOENT, "BGMRIP_FORBID": "linkat:3"}, unnamed, None, every, {}, 0, []),
            ("naming an unnamed file not permitted", {"BGMRIP_FAIL_LINKAT": errno.EPERM}, unnamed, "older",
             ["1", "t1"], {}, 0, []),
            ("naming an unnamed file not supported", {"BGMRIP_FAIL_LINKAT": errno.EOPNOTSUPP}, unnamed, None,
             ["1", "t1"], {}, 0, []),
            ("naming an unnamed file refused as invalid", {"BGMRIP_FAIL_LINKAT": errno.EINVAL}, unnamed, "older",
             ["1", "t1"], {}, 0, []),
            ("a link that fails for want of space, track after track", {"BGMRIP_FAIL_LINKAT": errno.ENOSPC},
             unnamed, None, every, {k: "cannot create {}: No space left on device\n" for k in range(1, 8)}, 1, []),
            ("a link over an older file that fails", {"BGMRIP_FAIL_LINKAT": errno.EIO}, unnamed, "older",
             ["1", "t1"], {1: "cannot create {}: Input/output error\n"}, 1, []),
            ("a temporary that cannot be removed after a failed rename", {"BGMRIP_FAIL_UNLINK": errno.EBUSY},
             both, "dir", ["1", "t1"],
             {1: "cannot create {}: Is a directory\ncannot remove .bgmrip-PID-0.part: Device or resource busy\n"},
             1, [".bgmrip-PID-0.part"]),
            ("a temporary that cannot be removed after a failed write", {"BGMRIP_FAIL_UNLINK": errno.EIO},
             ["named temporary files"], "older", ["1", "t1", "size limit"],
             {1: "cannot write {}: File too large\ncannot remove .bgmrip-PID-0.part: Input/output error\n"},
             1, [".bgmrip-PID-0.part"]),
        ]
        for what, faults, kinds, older, args, said, status, left in cases:
            for kind in kinds:
                with self.subTest(what, temporaries=kind):
                    work = folder_with_archive("d")
                    path = os.path.join(work, names[0])
                    if older == "older":
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                    elif older == "dir":
                        os.mkdir(path)
                    env = faults_env(**faults, **({"BGMRIP_REFUSE_TMPFILE": errno.EOPNOTSUPP}
                                                  if kind != "unnamed files" else {}))
                    size_limit = "size limit" in args

                    def limits():
                        # Room for the standard streams, the archive and
                        # one temporary at a time: a descriptor kept open
                        # after a failure soon makes the next one fail.
                        resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8))
                        if size_limit:
                            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

                    r = run("d", [a for a in args if a != "size limit"], work, env=env, preexec_fn=limits)
                    tracks = range(1, 8) if args == every else [1]
                    expected = summary(tracks[0], tracks[-1], 1, 0, 0) + "".join(
                        creates("d", [k]) + said.get(k, "").format(names[k - 1]) for k in tracks)
                    self.assertEqual(re.sub(r"\.bgmrip-\d+-", ".bgmrip-PID-", r.stdout.decode()), expected, shown(r))
                    self.assertEqual(r.returncode, status, shown(r))
                    self.assertEqual([re.sub(r"-\d+-", "-PID-", n) for n in temporaries(work)], left)
                    for k in tracks:
                        if k in said and older == "older":
                            with open(path, "rb") as f:
                                self.assertEqual(f.read(), b"an older rip")
                        elif k not in said:
                            self.assertEqual(os.path.getsize(os.path.join(work, names[k - 1])), size_of("d", k, 1))
                    if older == "dir":
                        os.rmdir(path)
                    shutil.rmtree(work)

    def test_synced_before_named(self):
        """A file's data is synced before it has the track's name, the folder
        once it has it; a file system without a sync is no failure, and a
        file under its name is never taken away again."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that fails calls")
        name = EDITIONS["d"]["names"][0]
        eio = f"cannot write {name}: Input/output error\n"
        cases = [
            # what, faults, an older file, what follows the Create line, exit
            # status, what has the name afterwards ("older", "new" or None)
            ("the data cannot be synced, over an older file", {"BGMRIP_FAIL_FDATASYNC": errno.EIO}, True,
             eio, 1, "older"),
            ("the data cannot be synced, on a new name", {"BGMRIP_FAIL_FDATASYNC": errno.EIO}, False,
             eio, 1, None),
            ("no sync on this file system (EINVAL)", {"BGMRIP_FAIL_FDATASYNC": errno.EINVAL}, True, "", 0, "new"),
            ("no sync on this file system (ENOTSUP)", {"BGMRIP_FAIL_FDATASYNC": errno.ENOTSUP}, False, "", 0,
             "new"),
            ("no sync on this file system (ENOSYS)", {"BGMRIP_FAIL_FDATASYNC": errno.ENOSYS}, True, "", 0, "new"),
            ("the folder cannot be synced: the new file stays", {"BGMRIP_FAIL_FSYNC": errno.EIO}, True,
             eio, 1, "new"),
            ("a folder without a sync", {"BGMRIP_FAIL_FSYNC": errno.EINVAL}, False, "", 0, "new"),
            ("the close fails once the file has its name: it stays", {"BGMRIP_FAIL_CLOSE": errno.EIO}, True,
             eio, 1, "new"),
            ("the close fails on a new name: it stays", {"BGMRIP_FAIL_CLOSE": errno.EIO}, False, eio, 1, "new"),
        ]
        for what, faults, older, said, status, left in cases:
            for kind, env in temporary_kinds():
                with self.subTest(what, temporaries=kind):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    if older:
                        with open(path, "wb") as f:
                            f.write(b"an older rip")
                    env = dict(env or faults_env(), **{k: str(v) for k, v in faults.items()})
                    r = run("d", ["1", "t1"], work, env=env)
                    self.assertEqual(r.stdout.decode(), summary(1, 1, 1, 0, 0) + creates("d", [1]) + said, shown(r))
                    self.assertEqual(r.returncode, status, shown(r))
                    self.assertEqual(temporaries(work), [])
                    if left == "older":
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), b"an older rip")
                    elif left == "new":
                        self.assertEqual(os.path.getsize(path), size_of("d", 1, 1))
                    else:
                        self.assertFalse(os.path.exists(path))
                    shutil.rmtree(work)

    def test_a_failed_close_leaves_another_runs_file(self):
        """Another run's file, put under the name while this run's close
        is failing, stays."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        name = EDITIONS["d"]["names"][0]
        for kind, env in temporary_kinds():
            with self.subTest(kind):
                work = folder_with_archive("d")
                path = os.path.join(work, name)
                p = start("d", ["1", "t1"], work, env=dict(env or faults_env(), BGMRIP_FAIL_CLOSE=str(errno.EIO),
                                                           BGMRIP_HOLD=f"close:1:{gate()}"))
                wait_at_gate(p)
                self.assertEqual(os.path.getsize(path), size_of("d", 1, 1))
                with open(os.path.join(work, "other"), "wb") as f:
                    f.write(b"another run's rip")
                os.rename(os.path.join(work, "other"), path)
                open(gate(), "wb").close()
                ended = finished(p)
                os.unlink(gate())
                self.assertEqual(ended.stdout.decode(), summary(1, 1, 1, 0, 0) + creates("d", [1])
                                 + f"cannot write {name}: Input/output error\n", shown(ended))
                self.assertEqual(ended.returncode, 1, shown(ended))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"another run's rip")
                self.assertEqual(temporaries(work), [])
                shutil.rmtree(work)

    def test_a_closed_pipe_ends_no_run(self):
        """As with `bgmrip-d 1 | head -1`: every track is written, and the
        run says at its end that its output could not be written."""
        work = folder_with_archive("d")
        reader, writer = os.pipe()
        os.close(reader)  # gone before the first line
        r = subprocess.run(RUNNER + [program("d"), "1"], cwd=work, stdout=writer, stderr=subprocess.PIPE,
                           timeout=GUARD)
        os.close(writer)
        self.assertEqual((r.returncode, r.stderr.decode()), (1, lines("cannot write standard output\n")), shown(r))
        self.assertEqual(wav_files(work), sorted(EDITIONS["d"]["names"]))
        for k, name in enumerate(EDITIONS["d"]["names"], 1):
            self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", k, 1))
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_an_archive_that_shrinks_during_the_run(self):
        """The message says where the archive ends now, not where the read was."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        for kind, env in temporary_kinds():
            with self.subTest(kind):
                work = new_folder()
                archive = os.path.join(work, "ursnd.dat")
                with open(archive, "wb") as f:
                    f.truncate(extent("d"))  # a copy of its own, to be cut short
                # Held at the second read of track 3, which starts 45834776 bytes in.
                p = start("d", ["1", "t3"], work, env=dict(env or faults_env(), BGMRIP_HOLD=f"pread:2:{gate()}"))
                wait_at_gate(p)
                os.truncate(archive, 1000)
                open(gate(), "wb").close()
                r = finished(p)
                os.unlink(gate())
                self.assertEqual(r.stdout.decode(), summary(3, 3, 1, 0, 0) + creates("d", [3])
                                 + "cannot read ursnd.dat: it ends at byte 1000\n", shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(os.listdir(work), ["ursnd.dat"])
                shutil.rmtree(work)

    def test_file_size_limit_on_standard_output_too(self):
        posix_only(self, POSIX_ONLY + "a file-size limit (RLIMIT_FSIZE)")
        # The limit strikes the summary line first: no signal may end the run.
        work = folder_with_archive("d")
        log = os.path.join(SCRATCH, "log")
        with open(log, "wb") as out:
            r = subprocess.run([program("d"), "t1"], cwd=work, stdout=out, stderr=subprocess.PIPE, timeout=GUARD,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40)))
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertEqual(r.stderr.decode(), "cannot write standard output\n", shown(r))
        self.assertEqual(wav_files(work), [])
        self.assert_clean(work)
        shutil.rmtree(work)

    def test_standard_output_that_cannot_be_written(self):
        # Wine hands the Windows programs /dev/full as a file that takes nothing.
        with open("/dev/full", "w") as full:
            r = subprocess.run(RUNNER + [program("a"), "--version"], stdout=full, stderr=subprocess.PIPE,
                               timeout=GUARD)
        self.assertEqual(r.returncode, 1, shown(r))
        self.assertEqual(r.stderr.decode(), lines("cannot write standard output\n"), shown(r))


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# Every signal whose default action ends a program, but SIGXFSZ and SIGPIPE,
# which the programs ignore so that a file-size limit or a closed pipe is a
# write error.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                  signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM,
                  signal.SIGPROF] + ([signal.SIGPOLL] if hasattr(signal, "SIGPOLL") else [])


class endings(unittest.TestCase):
    """However a run ends, no temporary file and no partial track stays,
    except what a SIGKILL leaves of a named temporary or of a file on its
    way over an older one, which the next run removes."""

    def check_leftovers(self, work, letter, repeat):
        self.assertEqual(temporaries(work), [])
        for k, name in enumerate(EDITIONS[letter]["names"], 1):
            path = os.path.join(work, name)
            if os.path.exists(path):
                self.assertEqual(os.path.getsize(path), size_of(letter, k, repeat), path)

    def named_run(self, work, args, **kw):
        """Edition C with named temporary files, so that the file in progress shows."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "a preload library that refuses unnamed files")
        return start("c", args, work, env=no_tmpfile_env(), **kw)

    def test_each_ending_signal_removes_the_file_in_progress(self):
        for sig in ENDING_SIGNALS:
            with self.subTest(signal=sig.name):
                work = folder_with_archive("c")
                p = self.named_run(work, ["10"], preexec_fn=no_core)
                wait_for(lambda: temporaries(work), "the temporary file", p)
                p.send_signal(sig)
                r = finished(p)
                self.assertEqual(r.returncode, -sig, shown(r))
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
        wait_for(lambda: state() in "TZ", "the run to stop", p)
        self.assertEqual(state(), "T", "the run ended too soon")
        p.send_signal(signal.SIGHUP)
        p.send_signal(signal.SIGCONT)
        r = finished(p)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(wav_files(work), [EDITIONS["c"]["names"][0]])
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_first_process_of_a_pid_namespace(self):
        # There the kernel drops the signal the handler raises again.
        posix_only(self, POSIX_ONLY + "PID namespaces")
        if subprocess.run(["unshare", "--pid", "--fork", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs unshare --pid, which is refused here")
        work = folder_with_archive("c")
        env = no_tmpfile_env() if ARGS.fs_faults else None
        # The preload library is for the program only, not for unshare.
        preload = ["env", f"LD_PRELOAD={ARGS.fs_faults}"] if env else []
        p = subprocess.Popen(["unshare", "--pid", "--fork"] + preload + [program("c"), "10"], cwd=work,
                             env=dict(env, LD_PRELOAD="") if env else None,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.readline()
        with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
            child = int(f.read().split()[0])
        if env:
            wait_for(lambda: temporaries(work), "the temporary file", p)
        os.kill(child, signal.SIGTERM)
        r = finished(p)
        self.assertEqual(r.returncode, 128 + signal.SIGTERM, shown(r))
        self.assertNotIn(b"cannot", r.stdout, shown(r))
        self.check_leftovers(work, "c", 10)
        shutil.rmtree(work)

    def test_killed_runs_leave_nothing_but_a_named_temporary(self):
        # On Windows the hidden file is marked for deletion from the start.
        cases = [("files marked for deletion" if WINDOWS else "unnamed files", None, [], False)]
        if not WINDOWS and ARGS.fs_faults:
            # Only the file in progress, which a later run removes.
            cases.append(("named temporary files", no_tmpfile_env(), [".bgmrip-PID-0.part"], False))
            # Held by the preload library between the hidden name and the
            # rename over an older file: the whole file stays under the
            # hidden name, the older one under its own, until a later run.
            cases.append(("an unnamed file killed before its rename over an older one",
                          faults_env(BGMRIP_HOLD=f"rename:1:{gate()}"), [".bgmrip-PID-0.part"], True))
        name = EDITIONS["c"]["names"][0]
        for what, env, left, older in cases:
            with self.subTest(what):
                work = folder_with_archive("c")
                if older:
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                # Held at the rename, or a run of every track, so that a
                # temporary exists nearly all the time, however slowly this
                # test gets to look: it waits for one, never for a moment.
                p = start("c", ["10", "t1"] if older else ["10"], work, env=env)
                p.stdout.readline()
                if older:
                    wait_at_gate(p)
                elif env or WINDOWS:
                    wait_for(lambda: temporaries(work), "the temporary file", p)
                else:
                    wait_for(lambda: unnamed_file_open(p.pid, work), "the unnamed file", p)
                p.kill()
                p.communicate(timeout=GUARD)
                self.assertEqual([n.replace(str(p.pid), "PID") for n in temporaries(work)], left)
                if older:
                    self.assertEqual(wav_files(work), [name])
                else:
                    # Tracks finished before the kill stay whole; the one in progress is gone.
                    for k, done in enumerate(EDITIONS["c"]["names"], 1):
                        if os.path.exists(os.path.join(work, done)):
                            self.assertEqual(os.path.getsize(os.path.join(work, done)), size_of("c", k, 10), done)
                    self.assertLess(len(wav_files(work)), 18)
                if older:
                    with open(os.path.join(work, name), "rb") as f:
                        self.assertEqual(f.read(), b"an older rip")
                    self.assertEqual(os.path.getsize(os.path.join(work, temporaries(work)[0])), size_of("c", 1, 10))
                if left:
                    self.check_swept(work, temporaries(work)[0])
                shutil.rmtree(work)

    def check_swept(self, work, leftover):
        """The next run removes a stopped run's file once it has not changed
        for a minute, and says so before it creates anything."""
        then = time.time() - 61
        os.utime(os.path.join(work, leftover), (then, then), follow_symlinks=False)
        r = run("c", ["1", "t2"], work)
        self.assertEqual(r.stdout.decode(), lines(summary(2, 2, 1, 0, 0)
                         + f"removed {leftover}, left by a run that was stopped\n" + creates("c", [2])), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(temporaries(work), [])

    def test_a_later_run_on_windows_removes_only_what_a_stopped_run_left(self):
        if not WINDOWS:
            self.skipTest("Windows' process numbers; the table above has the POSIX ones")
        # A live run, held at its first line by a full pipe, and its number.
        hold_r, hold_w = os.pipe()
        os.set_blocking(hold_w, False)
        try:
            while True:
                os.write(hold_w, b"x" * 4096)
        except BlockingIOError:
            pass
        busy = folder_with_archive("c")
        held = subprocess.Popen(RUNNER + [program("c"), "10"], cwd=busy, stdout=hold_w, stderr=subprocess.PIPE,
                                env=wine_traced())
        os.close(hold_w)
        trace, live = "", None
        while live is None:
            line = held.stderr.readline().decode(errors="replace")
            if not line:
                break
            trace += line
            live = wine_process_number(trace, "c")
        dead = 99999996  # far above the numbers Wine gives
        plain = summary(2, 2, 1, 0, 0)
        cases = [
            # what, name, made as, seconds since it last changed, what the run says of it
            ("a stopped run's file", f".bgmrip-{dead}-0.part", "file", 61,
             f"removed .bgmrip-{dead}-0.part, left by a run that was stopped\n"),
            ("a live run's file", f".bgmrip-{live}-0.part", "file", 61, ""),
            # Wine shows a POSIX link as the file it points to: only a check
            # by handle of what was opened tells them apart.
            ("a link to a file elsewhere: its target stays", f".bgmrip-{dead}-0.part", "link", 61, None),
            ("process number 0", ".bgmrip-0-0.part", "file", 61, ""),
            ("a number no Windows process has", f".bgmrip-{dead + 1}-0.part", "file", 61, ""),
            ("an immutable file: said, not removed", f".bgmrip-{dead}-0.part", "immutable", 61,
             f"cannot remove .bgmrip-{dead}-0.part: Operation not permitted\n"),
            ("a file changed within the minute", f".bgmrip-{dead}-0.part", "file", 50, ""),
            ("a directory", f".bgmrip-{dead}-0.part", "dir", 61, ""),
            # Windows finds names whatever their case: only the exact name counts.
            ("the name in capitals", f".BGMRIP-{dead}-0.PART", "file", 61, ""),
            ("a number with a leading zero", f".bgmrip-0{dead}-0.part", "file", 61, ""),
            ("a removal that fails: said, and the run goes on", f".bgmrip-{dead}-0.part", "read-only", 61,
             f"cannot remove .bgmrip-{dead}-0.part: Permission denied\n"),
        ]
        try:
            for what, name, kind, age, said in cases:
                with self.subTest(what):
                    if live is None and "None" in name:
                        print(f"skipped {what}: this Wine does not trace the modules it loads")
                        continue
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    target = os.path.join(SCRATCH, "link-target")
                    if kind == "dir":
                        os.mkdir(path)
                    elif kind == "link":
                        with open(target, "wb") as f:
                            f.write(b"not a temporary")
                        os.utime(target, (time.time() - age, time.time() - age))
                        os.symlink(target, path)
                    else:
                        open(path, "wb").close()
                    changed = time.time() - age
                    os.utime(path, (changed, changed), follow_symlinks=False)
                    if kind == "read-only":
                        os.chmod(path, 0o444)  # which Wine shows as read-only, and Windows does not delete
                    if kind == "immutable" and subprocess.run(["chattr", "+i", path], capture_output=True).returncode:
                        print(f"skipped {what}: chattr +i is refused here")
                        shutil.rmtree(work)
                        continue
                    r = run("d", ["1", "t2"], work)
                    out = r.stdout.decode()
                    if kind == "immutable":
                        subprocess.run(["chattr", "-i", path], check=True)
                    if said is None:  # only the link may go, never what it points to
                        self.assertIn(out, [lines(plain + creates("d", [2])), lines(
                            plain + f"removed {name}, left by a run that was stopped\n" + creates("d", [2]))],
                            shown(r))
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"not a temporary")
                    else:
                        self.assertEqual(out, lines(plain + said + creates("d", [2])), shown(r))
                        self.assertEqual(os.path.lexists(path), not said.startswith("removed"))
                    self.assertEqual(r.returncode, 1 if said and said.startswith("cannot") else 0, shown(r))
                    self.assertEqual(wav_files(work), [EDITIONS["d"]["names"][1]])
                    shutil.rmtree(work)
        finally:
            held.kill()
            held.communicate(timeout=GUARD)
            os.close(hold_r)
            shutil.rmtree(busy)

    def test_random_kills_beside_new_names_leave_nothing(self):
        # A new name is given to the finished unnamed file itself: at no
        # moment is there a hidden name to leave, nor a partial track.
        posix_only(self, POSIX_ONLY + "unnamed files")
        name = EDITIONS["d"]["names"][1]
        work = folder_with_archive("d")
        if ARGS.fs_faults:
            # Nothing is renamed into place, so nothing had another name first.
            r = run("d", ["1", "t2"], work, env=faults_env(BGMRIP_FORBID="rename:1"))
            self.assertEqual((r.returncode, r.stderr.decode()), (0, ""), shown(r))
            os.unlink(os.path.join(work, name))
        began = time.monotonic()
        r = run("d", ["1", "t2"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        length = time.monotonic() - began
        for attempt in range(40):
            delay = random.uniform(0, length * 1.2)
            with self.subTest(attempt=attempt, delay=delay):
                if os.path.exists(os.path.join(work, name)):
                    os.unlink(os.path.join(work, name))
                p = start("d", ["1", "t2"], work)
                time.sleep(delay)
                p.kill()
                p.communicate(timeout=GUARD)
                self.assertEqual(temporaries(work), [])
                self.assertIn(wav_files(work), [[], [name]])
                if wav_files(work):
                    self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 2, 1))
        shutil.rmtree(work)

    def test_a_later_run_removes_only_what_a_stopped_run_left(self):
        posix_only(self, POSIX_ONLY + "process numbers of this system")
        dead, live = dead_pid(), os.getpid()
        plain = summary(2, 2, 1, 0, 0)
        cases = [
            # what, name (SELF: the run's own number), made as, seconds since
            # it last changed, arguments, faults, what the run says of it
            ("a stopped run's file", f".bgmrip-{dead}-0.part", "file", 61, None, {},
             f"removed .bgmrip-{dead}-0.part, left by a run that was stopped\n"),
            ("a stopped run's link, never followed", f".bgmrip-{dead}-3.part", "link", 61, None, {},
             f"removed .bgmrip-{dead}-3.part, left by a run that was stopped\n"),
            ("the run's own number, as where every run is process 1", ".bgmrip-SELF-0.part", "file", 61,
             None, {}, "removed .bgmrip-SELF-0.part, left by a run that was stopped\n"),
            # Whatever number a name holds, the lock says whether its run lives.
            ("an unlocked file under a live number", f".bgmrip-{live}-0.part", "file", 61, None, {},
             f"removed .bgmrip-{live}-0.part, left by a run that was stopped\n"),
            ("a locked file under a dead number", f".bgmrip-{dead}-0.part", "locked", 61, None, {}, ""),
            ("a locked file under a number no process can have", ".bgmrip-4194305-0.part", "locked", 61,
             None, {}, ""),
            ("a file under a number above every process's", ".bgmrip-4194305-0.part", "file", 61, None, {}, ""),
            ("a file under process number 0", ".bgmrip-0-0.part", "file", 61, None, {}, ""),
            ("a file the run may not open", f".bgmrip-{dead}-0.part", "private", 61, None, "unprivileged", ""),
            ("a file changed within the minute", f".bgmrip-{dead}-0.part", "file", 30, None, {}, ""),
            ("a directory", f".bgmrip-{dead}-0.part", "dir", 61, None, {}, ""),
            ("a named pipe", f".bgmrip-{dead}-0.part", "fifo", 61, None, {}, ""),
            ("a number with a leading zero", f".bgmrip-0{dead}-0.part", "file", 61, None, {}, ""),
            ("another ending", f".bgmrip-{dead}-0.parts", "file", 61, None, {}, ""),
            ("no attempt number", f".bgmrip-{dead}.part", "file", 61, None, {}, ""),
            ("a listing writes nothing", f".bgmrip-{dead}-0.part", "file", 61, ["--list"], {}, None),
            ("a refused run writes nothing", f".bgmrip-{dead}-0.part", "file", 61, ["t8"], {}, None),
            ("a removal that fails: said, and the run goes on", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_UNLINK": errno.EIO},
             f"cannot remove .bgmrip-{dead}-0.part: Input/output error\n"),
            ("a name that cannot be looked at", f".bgmrip-{dead}-0.part", "file", 61,
             None, {"BGMRIP_FAIL_HIDDEN_LSTAT": errno.EIO},
             f"cannot remove .bgmrip-{dead}-0.part: Input/output error\n"),
            ("an immutable file", f".bgmrip-{dead}-0.part", "immutable", 61, None, {},
             f"cannot remove .bgmrip-{dead}-0.part: Operation not permitted\n"),
        ]
        for what, name, kind, age, args, faults, said in cases:
            with self.subTest(what):
                drop = unprivileged() if faults == "unprivileged" else None
                if drop:
                    can_run_unprivileged(self)
                    faults = {}
                if faults and not ARGS.fs_faults:
                    print(f"skipped {what}: needs the preload library")
                    continue
                work = folder_with_archive("d")
                target = os.path.join(SCRATCH, "link-target")
                with open(target, "wb") as f:
                    f.write(b"not a temporary")

                held = []

                def make(folder="."):
                    path = os.path.join(folder, name.replace("SELF", str(os.getpid())))
                    if kind in ("file", "locked", "private", "immutable"):
                        open(path, "wb").close()
                    if kind == "locked":
                        # As a live run holds its file, in this or another PID namespace.
                        held.append(os.open(path, os.O_RDONLY))
                        fcntl.flock(held[0], fcntl.LOCK_EX)
                    elif kind == "private":
                        os.chmod(path, 0o600)
                    elif kind == "link":
                        os.symlink(target, path)
                    elif kind == "dir":
                        os.mkdir(path)
                    elif kind == "fifo":
                        os.mkfifo(path)
                    changed = time.time() - age
                    os.utime(path, (changed, changed), follow_symlinks=False)
                    if kind == "immutable":
                        subprocess.run(["chattr", "+i", path], check=True, capture_output=True)
                    return path

                if kind == "immutable":
                    if subprocess.run(["chattr", "+i", work], capture_output=True).returncode:
                        print(f"skipped {what}: chattr +i is refused here")
                        shutil.rmtree(work)
                        continue
                    subprocess.run(["chattr", "-i", work], check=True)
                if "SELF" in name:
                    # Made by the run's process itself, before the program starts.
                    r = run("d", args or ["1", "t2"], work, preexec_fn=make)
                else:
                    make(work)
                    r = run("d", args or ["1", "t2"], work, env=faults_env(**faults) if faults else None,
                            preexec_fn=drop)
                out = r.stdout.decode()
                left = [n for n in os.listdir(work) if n.startswith(".bgmrip")]
                if said is None:
                    self.assertNotIn("remove", out, shown(r))
                    self.assertEqual(len(left), 1)
                else:
                    expected = plain + said + creates("d", [2])
                    self.assertEqual(re.sub(r"\.bgmrip-\d+-0\.part", ".bgmrip-SELF-0.part", out)
                                     if "SELF" in name else out, lines(expected), shown(r))
                    self.assertEqual(r.returncode, 1 if said.startswith("cannot") else 0, shown(r))
                    self.assertEqual(len(left), 0 if said.startswith("removed") else 1)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"not a temporary")
                for fd in held:
                    os.close(fd)
                if kind == "immutable":
                    subprocess.run(["chattr", "-R", "-i", work], check=True)
                shutil.rmtree(work)

    def test_a_live_run_in_another_pid_namespace_keeps_its_file(self):
        # There the first run's number is nobody's, or the second run's own.
        posix_only(self, POSIX_ONLY + "PID namespaces")
        if not ARGS.fs_faults:
            self.skipTest("needs the preload library that holds a run")
        if subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"], capture_output=True).returncode:
            self.skipTest("needs unshare --pid --mount-proc, which is refused here")
        work = folder_with_archive("d")
        name = EDITIONS["d"]["names"][0]
        # Held before its rename, its named temporary complete and old enough.
        p = start("d", ["1", "t1"], work, env=dict(no_tmpfile_env(), BGMRIP_HOLD=f"rename:1:{gate()}"))
        wait_at_gate(p)
        [hidden] = temporaries(work)
        then = time.time() - 61
        os.utime(os.path.join(work, hidden), (then, then))
        r = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", program("d"), "1", "t2"], cwd=work,
                           capture_output=True, timeout=GUARD)
        self.assertEqual(r.stdout.decode(), summary(2, 2, 1, 0, 0) + creates("d", [2]), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        open(gate(), "wb").close()
        ended = finished(p)
        os.unlink(gate())
        self.assertEqual((ended.stdout.decode(), ended.returncode), (summary(1, 1, 1, 0, 0) + creates("d", [1]), 0),
                         shown(ended))
        self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 1))
        self.assertEqual(temporaries(work), [])
        shutil.rmtree(work)

    def test_runs_terminated_on_windows_leave_nothing(self):
        if not WINDOWS:
            self.skipTest("TerminateProcess is Windows'; the table above kills with SIGKILL")
        # Every track has an older file, which a kill leaves whole unless the
        # whole new one has replaced it. The only hidden file that can stay is
        # a complete new one, linked under its second hidden name on its way
        # over an older file, which a later run removes.
        def older_files(work, letter):
            for name in EDITIONS[letter]["names"]:
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"an older rip")

        def check(work, letter, repeat):
            complete = {size_of(letter, k, repeat) for k in range(1, len(EDITIONS[letter]["names"]) + 1)}
            for leftover in temporaries(work):
                self.assertIn(os.path.getsize(os.path.join(work, leftover)), complete, leftover)
            for k, name in enumerate(EDITIONS[letter]["names"], 1):
                with open(os.path.join(work, name), "rb") as f:
                    data = f.read()
                if data != b"an older rip":
                    self.assertEqual(len(data), size_of(letter, k, repeat), name)

        # taskkill /F ends a run by TerminateProcess, here in the middle of a
        # track: edition C's run of ten passes is hardly ever between two.
        work = folder_with_archive("c")
        older_files(work, "c")
        p = start("c", ["10"], work)
        seen = []
        wait_for(lambda: seen.extend(temporaries(work)) or seen, "a temporary file", p)
        pid = int(seen[0].split("-")[1])
        r = subprocess.run(RUNNER + ["taskkill", "/F", "/PID", str(pid)], capture_output=True, timeout=GUARD)
        ended = finished(p)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertLess(ended.stdout.count(b"Create"), len(EDITIONS["c"]["names"]),
                        "the run ended before the kill" + shown(ended))
        check(work, "c", 10)
        shutil.rmtree(work)

        # SIGKILL ends Wine's process under the run at any moment, the
        # moments a file is put in place among them.
        work = folder_with_archive("d")
        began = time.monotonic()
        r = run("d", ["1"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        length = time.monotonic() - began
        for attempt in range(20):
            delay = random.uniform(0, length)
            with self.subTest(attempt=attempt, delay=delay):
                older_files(work, "d")
                p = start("d", ["1"], work)
                time.sleep(delay)
                p.kill()
                p.communicate(timeout=GUARD)
                check(work, "d", 1)
        shutil.rmtree(work)

    def test_ctrl_c_on_windows(self):
        if not WINDOWS:
            self.skipTest("the console's Ctrl-C is Windows'; SIGINT is in the signal table")
        # Wine makes a SIGINT of its process a Ctrl-C; a console of its own
        # passes on the Ctrl-C typed at it, which ends the run before any pause.
        for how in ("SIGINT to Wine's process", "typed at its console"):
            with self.subTest(how):
                work = folder_with_archive("c")
                if how.startswith("SIGINT"):
                    p = start("c", ["10"], work)
                    for _ in range(3):  # the summary line, track 1, track 2
                        p.stdout.readline()
                    p.send_signal(signal.SIGINT)
                    ended = finished(p)
                    status, text = ended.returncode, shown(ended)
                else:
                    text, status, waited = in_terminal(RUNNER + [program("c"), "10"], work,
                                                       ctrl_c_after=f"Create {EDITIONS['c']['names'][1]} ...")
                    self.assertEqual(waited, None, text)
                self.assertEqual(status, 0xC000013A & 0xFF, text)  # STATUS_CONTROL_C_EXIT
                self.check_leftovers(work, "c", 10)
                shutil.rmtree(work)


class files(unittest.TestCase):
    """What the programs promise about the files they replace."""

    def path_kinds(self):
        return temporary_kinds()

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
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertEqual(os.path.getsize(path), size_of("d", 1, 2))
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                    shutil.rmtree(work)

    def test_what_a_replaced_name_keeps(self):
        """A regular file's owner, group and mode carry over where the run may
        set them; a link or a pipe under the name gives way to a new file."""
        posix_only(self, POSIX_ONLY + "owners, links and pipes")
        if os.geteuid() != 0:
            self.skipTest("needs root, to make files of other owners")
        can_run_unprivileged(self)
        name = EDITIONS["d"]["names"][0]
        nobody = 65534
        cases = [
            # what, what has the name (kind, owner, group, mode), run unprivileged,
            # the new file's owner, group and mode (umask 022)
            ("another user's file, replaced by root", ("file", 1000, 1001, 0o600), False, (1000, 1001, 0o600)),
            ("root's file, replaced by a user who may not give it away", ("file", 0, 0, 0o664), True,
             (nobody, nobody, 0o664)),
            ("a link to another user's file: not followed", ("link", 1000, 1001, 0o600), False, (0, 0, 0o644)),
            ("a named pipe", ("fifo", 1000, 1001, 0o600), False, (0, 0, 0o644)),
        ]
        for kind, env in temporary_kinds():
            for what, (older, uid, gid, mode), drop, want in cases:
                with self.subTest(what, temporaries=kind):
                    work = folder_with_archive("d")
                    path = os.path.join(work, name)
                    target = os.path.join(work, "elsewhere")
                    made = target if older == "link" else path
                    if older == "fifo":
                        os.mkfifo(made)
                    else:
                        with open(made, "wb") as f:
                            f.write(b"an older rip")
                    if older == "link":
                        os.symlink(target, path)
                    os.chown(made, uid, gid)
                    os.chmod(made, mode)

                    def start_as():
                        os.umask(0o022)
                        if drop:
                            unprivileged()()

                    r = run("d", ["t1"], work, env=env, preexec_fn=start_as)
                    self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1]), shown(r))
                    self.assertEqual(r.returncode, 0, shown(r))
                    st = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(st.st_mode))
                    self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), want)
                    self.assertEqual(st.st_size, size_of("d", 1, 2))
                    if older == "link":
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"an older rip")
                        st = os.stat(target)
                        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (uid, gid, mode))
                    shutil.rmtree(work)

    def test_a_file_that_takes_the_name_meanwhile_is_replaced_like_an_older_one(self):
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        name = EDITIONS["d"]["names"][0]
        work = folder_with_archive("d")
        path = os.path.join(work, name)
        # Held just before the finished file is linked to its free name.
        p = start("d", ["t1"], work, env=faults_env(BGMRIP_HOLD=f"linkat:1:{gate()}"))
        wait_at_gate(p)
        with open(path, "wb") as f:
            f.write(b"a rip by someone else")
        os.chmod(path, 0o600)
        open(gate(), "wb").close()
        r = finished(p)
        os.unlink(gate())
        self.assertEqual(r.stdout.decode(), summary(1, 1, 2, 0, 0) + creates("d", [1]), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(os.path.getsize(path), size_of("d", 1, 2))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(temporaries(work), [])
        shutil.rmtree(work)

    def test_an_exfat_folder_under_wine(self):
        """Wine in an exFAT folder (through FUSE) calls the volume NTFS and
        refuses hard links with access denied: the older files stay whole
        until the new ones replace them, and every track is written by moving."""
        if not WINDOWS:
            self.skipTest("Wine's answer to a hard link in an exFAT folder")
        tools = [shutil.which(t) for t in ("losetup", "mkfs.exfat", "mount.exfat-fuse")]
        if os.geteuid() != 0 or None in tools:
            self.skipTest("needs root, losetup and the exFAT tools (Debian packages exfatprogs, exfat-fuse)")
        image = os.path.join(tempfile.mkdtemp(dir=SCRATCH), "exfat.img")
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        subprocess.run(["mkfs.exfat", image], check=True, capture_output=True, timeout=GUARD)
        r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, timeout=GUARD)
        if r.returncode != 0:
            self.skipTest("no loop device here: " + r.stderr.decode().strip())
        loop = r.stdout.decode().strip()
        mount = tempfile.mkdtemp(dir=SCRATCH)
        try:
            r = subprocess.run(["mount.exfat-fuse", loop, mount], capture_output=True, timeout=GUARD)
            if r.returncode != 0:
                self.skipTest("mount.exfat-fuse is refused here: " + r.stderr.decode().strip())
            try:
                work = os.path.join(mount, "rip")
                os.mkdir(work)
                names = EDITIONS["d"]["names"]
                for name in names[:2]:
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"an older rip")
                archive = "Z:" + archive_for("d").replace("/", "\\")
                r = run("d", [archive, "1"], work)
                self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 1, 0, 0) + creates("d", range(1, 8))), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), sorted(names))
                for k, name in enumerate(names, 1):
                    self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", k, 1), name)
                self.assertEqual(temporaries(work), [])
            finally:
                subprocess.run(["umount", mount], check=True, timeout=GUARD)
        finally:
            subprocess.run(["losetup", "-d", loop], check=True, timeout=GUARD)
            os.unlink(image)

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
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 2))
                stale = temporaries(work)
                self.assertEqual(len(stale), 1)
                self.assertEqual(os.path.getsize(os.path.join(work, stale[0])), 10000000)
                shutil.rmtree(work)

    def test_a_stale_temporary_is_never_reused_on_windows(self):
        if not WINDOWS:
            self.skipTest("Wine's process numbers; the one above plants the POSIX one")
        # Wine's number for the run is known only afterwards, from its trace of
        # the loaded modules: every number it can give is planted, each
        # changed within the minute so that the run's cleanup leaves it too.
        name = EDITIONS["d"]["names"][0]
        work = folder_with_archive("d")
        planted = [f".bgmrip-{pid}-0.part" for pid in range(4, 65536, 4)]
        for stale in planted:
            open(os.path.join(work, stale), "wb").close()
        r = run("d", ["t1"], work, env=wine_traced())
        pid = wine_process_number(r.stderr.decode(), "d")
        if pid is None:
            shutil.rmtree(work)
            self.skipTest("this Wine does not trace the modules it loads, so the run's number is unknown")
        own = f".bgmrip-{pid}-0.part"
        self.assertIn(own, planted)
        self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + creates("d", [1])), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(os.path.getsize(os.path.join(work, name)), size_of("d", 1, 2))
        left = set(temporaries(work))
        self.assertEqual((sorted(set(planted) - left), sorted(left - set(planted))), ([], []), "(gone, new)")
        self.assertEqual(os.path.getsize(os.path.join(work, own)), 0)
        shutil.rmtree(work)


PROMPT = "Press Enter to close this window."
ASK = "Type settings such as 3 F10 --flac, or press Enter to start: "


class forked:
    """A forked child as wait_for looks at it, left for waitpid to reap."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None

    def poll(self):
        ended = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if ended is not None:
            self.returncode = ended.si_status
        return self.returncode


def in_terminal(command, cwd, stdin=None, stdout=None, ctrl_c_after=None, typed=()):
    """Runs command in a terminal of its own, as a person at a console would,
    with standard input or output from or to the files named, if any, and
    Ctrl-C typed once the terminal shows the text ctrl_c_after. Under
    Wine a program started so is alone in its console, as one double-clicked
    in Explorer is. Each time it asks for settings, types the next line of
    typed and Enter (only Enter once they are used up). When it asks for
    Enter to close, looks whether it still runs half a second later and
    presses Enter. Gives what the terminal showed (lines ending in CR LF),
    the exit status, and whether the program waited at its prompt (None: it
    showed none)."""
    typed, asked = list(typed), 0
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            # Wide enough for every line: the console would wrap a longer one.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
            if stdin:
                os.dup2(os.open(stdin, os.O_RDONLY), 0)
            if stdout:
                os.dup2(os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    shown, waited, status = b"", None, None
    while True:
        if not select.select([fd], [], [], 120)[0]:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError(f"{command}: nothing shown for two minutes; so far {terminal_text(shown)!r}")
        try:
            data = os.read(fd, 65536)
        except OSError:  # the terminal's last writer has gone
            data = b""
        if not data:
            break
        shown += data
        while terminal_text(shown).count(ASK) > asked:
            asked += 1
            # Until Wine's console first reads, the terminal would make Enter a line feed.
            wait_for(lambda: not termios.tcgetattr(fd)[3] & termios.ICANON, "the console to read keys",
                     forked(pid))
            os.write(fd, (typed.pop(0) if typed else "").encode() + b"\r")
        if ctrl_c_after and ctrl_c_after in terminal_text(shown):
            os.write(fd, b"\x03")
            ctrl_c_after = None
        if waited is None and PROMPT in terminal_text(shown):
            # A program that does not wait has ended by then; one that does
            # can never be taken for one that does not.
            time.sleep(0.5)
            ended, status = os.waitpid(pid, os.WNOHANG)
            waited = ended == 0
            os.write(fd, b"\r")
    if waited is not False:
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return terminal_text(shown), os.waitstatus_to_exitcode(status), waited


def terminal_text(shown):
    """The text of what a terminal was sent, without the console's cursor
    commands, and the terminal's own CR before each line end taken away. A
    console moves the cursor past a trailing blank instead of writing it:
    that move is the blank."""
    text = re.sub(rb"\x1b\[([0-9]*)C", lambda m: b" " * int(m.group(1) or 1), shown)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", text).decode("utf-8", "replace")
    return text.replace("\r\r\n", "\r\n") if WINDOWS else text


class consoles(unittest.TestCase):
    """A program alone in its console (double-clicked or given a dropped
    archive in Explorer) keeps the window open until Enter is pressed and
    writes a dropped archive's tracks beside it; started from a shell, or in
    a terminal on a POSIX system, it does neither."""

    def test_a_console_of_its_own_waits_for_enter(self):
        d1 = EDITIONS["d"]["names"][0]
        own = WINDOWS  # a POSIX terminal outlives the program
        pause = PROMPT + "\n" if own else ""
        ask = ASK + "\n" if own else ""  # Enter pressed at once
        ripped = summary(1, 1, 1, 0, 0) + creates("d", [1])
        hint = " Drop ursnd.dat onto bgmrip-d.exe, or put bgmrip-d.exe in the folder that holds it.\n"
        cases = [
            # what, how it is started (cmd: from cmd; stdin, stdout: that stream redirected to a file),
            # arguments (ARCHIVE: the dropped one), where the archive lies (here, game, or the other
            # edition's here), what is shown, where the track goes, exit status
            ("double-clicked beside its archive", None, ["1", "t1"], "here",
             summary(1, 1, 1, 0, 0) + ask + creates("d", [1]) + pause, "here", 0),
            ("an archive dropped onto it", None, ["ARCHIVE", "1", "t1"], "game",
             summary(1, 1, 1, 0, 0) + ask + ("Writing into GAME\n" if own else "") + creates("d", [1]) + pause,
             "game" if own else "here", 0),
            # Nothing to ask; the prompt to close starts a line of its own.
            ("no archive", None, ["1", "t1"], None,
             summary(1, 1, 1, 0, 0) + "ursnd.dat not found." + (hint + pause if own else ""), None, 1),
            ("a dropped archive that is gone", None, ["ARCHIVE", "1", "t1"], None,
             summary(1, 1, 1, 0, 0) + "GAME" + ("\\" if own else "/") + "ursnd.dat not found."
             + (hint + pause if own else ""), None, 1),
            ("another edition's archive beside it", None, ["1", "t1"], "other",
             summary(1, 1, 1, 0, 0) + "ursnd.dat not found. The folder holds kosnd.dat, the archive of "
             "bgmrip-a: run bgmrip-a instead\n" + pause, None, 1),
            # Enter at the question ends a run whose words were refused.
            ("a refused setting", None, ["11"], "here", "repeat must be 1-10\n" + ask + pause, None, 1),
            # Its console, but not its streams: a shell's redirection.
            ("standard input from a file", "stdin", ["ARCHIVE", "1", "t1"], "game", ripped, "here", 0),
            ("standard output to a file", "stdout", ["ARCHIVE", "1", "t1"], "game", ripped, "here", 0),
        ]
        if WINDOWS:
            cases.append(("started from cmd: a console it shares", "cmd", ["ARCHIVE", "1", "t1"], "game",
                          ripped, "here", 0))
        for what, how, args, lies, shown, where, status in cases:
            with self.subTest(what):
                top = new_folder()
                here, game = os.path.join(top, "here"), os.path.join(top, "game")
                os.mkdir(here)
                os.mkdir(game)
                if lies == "other":
                    os.link(archive_for("a"), os.path.join(here, "kosnd.dat"))
                elif lies:
                    os.link(archive_for("d"), os.path.join(top, lies, "ursnd.dat"))
                native = native_path(game)
                words = [native + ("\\" if WINDOWS else "/") + "ursnd.dat" if a == "ARCHIVE" else a for a in args]
                if how == "cmd":
                    command = RUNNER + ["cmd", "/c", native_path(program("d"))] + words
                else:
                    command = RUNNER + [program("d")] + words
                output = os.path.join(top, "output.txt")
                text, code, waited = in_terminal(command, here, stdin="/dev/null" if how == "stdin" else None,
                                                 stdout=output if how == "stdout" else None)
                expected = shown.replace("GAME", native)
                if how == "stdout":
                    with open(output, "rb") as f:
                        self.assertEqual(f.read().decode(), lines(expected), text)
                    expected = ""
                self.assertEqual(text, expected.replace("\n", "\r\n"))
                self.assertEqual(code, status, text)
                self.assertEqual(waited, True if PROMPT in shown else None, text)
                for folder in (here, game):
                    self.assertEqual(wav_files(folder), [d1] if where and folder.endswith(where) else [], text)
                if where:
                    self.assertEqual(os.path.getsize(os.path.join(top, where, d1)), size_of("d", 1, 1), text)
                self.assertEqual(temporaries(here) + temporaries(game), [], text)
                shutil.rmtree(top)

    def test_settings_typed_into_a_console_of_its_own(self):
        if not WINDOWS:
            self.skipTest("only a Windows program has a console window of its own")
        names = EDITIONS["d"]["names"]
        help_text = run("d", ["--help"], SCRATCH).stdout.decode().replace("\r\n", "\n")
        top_run = summary(1, 7, 2, 0, 0)
        cases = [
            # what, arguments (as a shortcut gives them), the lines typed, what is shown (the typed
            # text as the console echoes it), the files made and in which folder, exit status
            ("--flac t2", [], ["--flac t2"],
             top_run + ASK + "--flac t2\n" + summary(2, 2, 2, 0, 0) + creates("d", [2]).replace(".wav", ".flac"),
             {"here": [names[1].replace(".wav", ".flac")]}, 0),
            ("an empty line: the settings shown", [], [""],
             top_run + ASK + "\n" + creates("d", range(1, 8)), {"here": sorted(names)}, 0),
            # Each line takes the place of the one before, after the words the program was given.
            ("a refused setting, then one that is taken", ["1"], ["11", "t3"],
             summary(1, 7, 1, 0, 0) + ASK + "11\n" + "repeat must be 1-10\n" + ASK + "t3\n"
             + summary(3, 3, 1, 0, 0) + creates("d", [3]), {"here": [names[2]]}, 0),
            ("--help, then Enter", ["1", "t1"], ["--help", ""],
             summary(1, 1, 1, 0, 0) + ASK + "--help\n" + help_text + ASK + "\n" + creates("d", [1]),
             {"here": [names[0]]}, 0),
            ("a quoted path with a blank names the archive", [], ['"GAME\\ursnd.dat" 1 t1'],
             top_run + ASK + '"GAME\\ursnd.dat" 1 t1\n' + summary(1, 1, 1, 0, 0) + "Writing into GAME\n"
             + creates("d", [1]), {"my game": [names[0]]}, 0),
        ]
        for what, args, typed, shown, made, status in cases:
            with self.subTest(what):
                top = new_folder()
                for folder in ("here", "my game"):
                    os.mkdir(os.path.join(top, folder))
                    os.link(archive_for("d"), os.path.join(top, folder, "ursnd.dat"))
                game = native_path(os.path.join(top, "my game"))
                typed = [t.replace("GAME", game) for t in typed]
                text, code, waited = in_terminal(RUNNER + [program("d")] + args, os.path.join(top, "here"),
                                                 typed=typed)
                self.assertEqual(text, (shown.replace("GAME", game) + PROMPT + "\n").replace("\n", "\r\n"))
                self.assertEqual((code, waited), (status, True), text)
                for folder in ("here", "my game"):
                    files = sorted(n for n in os.listdir(os.path.join(top, folder)) if n != "ursnd.dat")
                    self.assertEqual(files, made.get(folder, []), text)
                for folder, files in made.items():
                    for name in files:
                        with open(os.path.join(top, folder, name), "rb") as f:
                            self.assertEqual(f.read(4), b"fLaC" if name.endswith(".flac") else b"RIFF", name)
                shutil.rmtree(top)


ALBUM_D = "遠い約束の地 オリジナル・サウンドトラック"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def music_folder(path):
    """Makes path the user's Music folder in the Wine prefix, as a user who
    moved it would; gives what it was, for music_folder to put back."""
    r = subprocess.run(RUNNER + ["reg", "query", SHELL_FOLDERS, "/v", "My Music"], capture_output=True,
                       check=True, timeout=GUARD)
    was = re.search(r"My Music\s+REG_EXPAND_SZ\s+(.*?)\s*$", r.stdout.decode(errors="replace"), re.M).group(1)
    subprocess.run(RUNNER + ["reg", "add", SHELL_FOLDERS, "/v", "My Music", "/t", "REG_EXPAND_SZ", "/d", path, "/f"],
                   capture_output=True, check=True, timeout=GUARD)
    return was


class music_fallback(unittest.TestCase):
    """A program started from Explorer on an archive in a folder that takes
    no file (under Program Files, on a disc) writes into the user's Music."""

    def test_a_drop_from_a_folder_that_takes_no_file(self):
        if not WINDOWS:
            self.skipTest("only a Windows program started from Explorer has a Music folder to go to")
        d1 = EDITIONS["d"]["names"][0]
        cases = [
            # what, whether the Music folder takes files, what is shown after the question, where the
            # track goes, exit status
            ("into the album's folder in Music", True,
             "Writing into GAME\n" + creates("d", [1]) + "Writing into MUSIC\\" + ALBUM_D + "\n"
             + creates("d", [1]), "music/" + ALBUM_D, 0),
            ("Music takes no file either", False,
             "Writing into GAME\n" + creates("d", [1]) + "cannot write into GAME: Permission denied\n", None, 1),
        ]
        for what, writable, shown, where, status in cases:
            with self.subTest(what):
                top = new_folder()
                for folder in ("here", "game", "music"):
                    os.mkdir(os.path.join(top, folder))
                game, music = os.path.join(top, "game"), os.path.join(top, "music")
                os.link(archive_for("d"), os.path.join(game, "ursnd.dat"))
                read_only_mount(self, game)
                mounted = [game]
                try:
                    if not writable:
                        read_only_mount(self, music)
                        mounted.append(music)
                    was = music_folder(native_path(music))
                    try:
                        text, code, waited = in_terminal(
                            RUNNER + [program("d"), native_path(game) + "\\ursnd.dat", "1", "t1"],
                            os.path.join(top, "here"))
                    finally:
                        music_folder(was)
                finally:
                    for folder in mounted:
                        subprocess.run(["umount", folder], check=True)
                expected = summary(1, 1, 1, 0, 0) + ASK + "\n" + shown + PROMPT + "\n"
                expected = expected.replace("GAME", native_path(game)).replace("MUSIC", native_path(music))
                self.assertEqual(text, expected.replace("\n", "\r\n"))
                self.assertEqual((code, waited), (status, True), text)
                made = [os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names]
                want = [os.path.join(where, d1)] if where else []
                self.assertEqual(sorted(made), sorted(want + ["game/ursnd.dat"]), text)
                if where:
                    self.assertEqual(os.path.getsize(os.path.join(top, where, d1)), size_of("d", 1, 1))
                shutil.rmtree(top)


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
                    self.assertEqual(r.returncode, 0, shown(r))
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
                    self.assertEqual(r.returncode, 0, shown(r))
                    out = r.stdout.decode().split(NL)
                    self.assertEqual(out[-1], "")
                    rows = [l for l in out if re.match(r"^ ?\d+  \d\d ", l)]
                    self.assertEqual(len(rows), len(tracks))
                    header = out[1]
                    self.assertEqual(header.split(), ["no", "name", "intro", "loop", "loopstart", "looplength",
                                                      "passes", "file"] + (["bytes"] if trailing is not None else []))
                    for k, row in zip(tracks, rows):
                        start, intro, total = EDITIONS[letter]["entries"][k - 1]
                        name = EDITIONS[letter]["names"][k - 1]
                        if trailing is None:
                            name = name[:-4] + ".flac"
                        self.assertTrue(row.startswith(f"{k:2d}  {name} "), row)
                        # Every row as wide on the screen as the header.
                        self.assertEqual(columns(row), columns(header), row)
                        data = total + 2 * (total - intro) + 10 * SECOND
                        self.assertEqual(row.split()[-7:] if trailing is not None else row.split()[-6:], [
                            duration(intro), duration(total - intro), str(intro // 4), str((total - intro) // 4),
                            "3", duration(data)] + ([str(44 + data + trailing)] if trailing is not None else []))
                    self.assertEqual(out[-2], f"{ARCHIVE_NAMES[letter]}: present, {extent(letter)} bytes, long enough")
                    self.assertEqual(wav_files(work), [])
                    shutil.rmtree(work)

    def test_list_with_a_length_and_with_split(self):
        n = len(EDITIONS["c"]["entries"])
        work = folder_with_archive("c")
        r = run("c", ["--list", "--length=10:00", "F10", "--loop-points"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        out = r.stdout.decode().split(NL)
        self.assertEqual(out[0], "bgmrip-c: 18 tracks; length=600 , fade=-10 , fade pattern=0")
        rows = out[2:2 + n]
        for k, row in enumerate(rows, 1):
            entry = EDITIONS["c"]["entries"][k - 1]
            _, intro, total = entry
            passes = passes_for(entry, 600)
            data = total + (passes - 1) * (total - intro) + 10 * SECOND
            self.assertEqual(row.split()[-3:], [str(passes), duration(data), str(44 + data + 68)], row)
            self.assertEqual(columns(row), columns(out[1]), row)
        shutil.rmtree(work)
        for extra, trailing in (([], 0), (["--loop-points"], 68), (["--flac"], None)):
            with self.subTest(args=extra):
                work = folder_with_archive("a")
                r = run("a", ["--list", "--split", "p2"] + extra, work)
                self.assertEqual(r.returncode, 0, shown(r))
                out = r.stdout.decode().split(NL)
                self.assertEqual(out[0], "bgmrip-a: 7 tracks; split into intro and loop")
                rows = out[2:-2]
                ext = ".wav" if trailing is not None else ".flac"
                self.assertEqual(len(rows), 14)
                for i, row in enumerate(rows):
                    k = i // 2 + 1
                    _, intro, total = EDITIONS["a"]["entries"][k - 1]
                    loop = total - intro
                    self.assertTrue(row.startswith(f"{k:2d}  {split_names('a', k, ext)[i % 2]} "), row)
                    self.assertEqual(columns(row), columns(out[1]), row)
                    # Each file as a track of its own: the intro without a
                    # loop, the loop section without an intro.
                    if i % 2 == 0:
                        want = [duration(intro), duration(0), str(intro // 4), "0", "1", duration(intro)]
                        size = 44 + intro
                    else:
                        want = [duration(0), duration(loop), "0", str(loop // 4), "1", duration(loop)]
                        size = 44 + loop + (trailing or 0)
                    if trailing is not None:
                        want.append(str(size))
                    self.assertEqual(row.split()[-len(want):], want, row)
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
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(r.stdout.decode().split(NL)[-2], line, shown(r))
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
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 1, 0, 0) + creates("d", [1])), shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(wav_files(work), [d1])
                self.assertEqual(os.path.getsize(os.path.join(work, d1)), size_of("d", 1, 1))
                self.assertEqual(wav_files(os.path.dirname(archive)), [] if cwd not in where else [d1])
                r = run("d", args[:-2] + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 f"{args[-3]}: present, {extent('d')} bytes, long enough", shown(r))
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
                self.assertEqual(r.stdout.decode(), lines(summary(1, 1, 2, 0, 0) + message), shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(wav_files(work), [])
                # The listing ends with the same words, and a line end.
                r = run(letter, ["--list", word], work)
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertTrue(r.stdout.decode().endswith(lines(message.rstrip("\n") + "\n")), shown(r))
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
                    self.assertEqual(r.stdout.decode(), lines(summary(7, 7, 1, 0, 0) + creates("a", [7])), shown(r))
                    self.assertEqual(r.returncode, 0, shown(r))
            r = run("a", ["T:\\none\\kosnd.dat"], work)
            self.assertEqual(r.stdout.decode(), lines(summary(1, 7, 2, 0, 0)) + "T:\\none\\kosnd.dat not found.",
                             shown(r))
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
                                 lines(summary(1, n, 2, 0, 0) + folder + ARCHIVE_NAMES[letter] + " not found." + hint),
                                 shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                r = run(letter, args + ["--list"], work)
                self.assertEqual(r.stdout.decode().split(NL)[-2],
                                 folder + ARCHIVE_NAMES[letter] + " not found." + hint.rstrip("\n"), shown(r))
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
                self.assertEqual(r.stdout.decode(), lines(notes + summary(1, 1, repeat, fade, 0) + creates("d", [1])),
                                 shown(r))
                self.assertEqual(r.returncode, 0, shown(r))
                self.assertEqual(os.path.getsize(os.path.join(work, EDITIONS["d"]["names"][0])),
                                 size_of("d", 1, repeat))
                # --help and --version say nothing of them.
                r = run("d", args + ["--version"], work)
                self.assertRegex(r.stdout.decode(), rf"^bgmrip-d \d+\.\d+\.\d+{NL}$", shown(r))
                shutil.rmtree(work)


    def test_words_that_almost_mean_something(self):
        # program, word, note (None: none, the word names the archive), folder to run in
        said = 'note: "{}" is read as {} 0'
        cases = [
            ("a", "kosnd.dat", None, "."),
            ("a", "KOSND.DAT", None, "."),
            ("a", "../kosnd.dat", None, "sub"),
            ("b", "KOSND_TR.DAT", None, "."),
            ("a", "flac", said.format("flac", "fade") + "; did you mean --flac?", "."),
            ("a", "--flca", said.format("--flca", "repeat") + "; did you mean --flac?", "."),
            ("a", "-flac", said.format("-flac", "repeat") + "; did you mean --flac?", "."),
            ("a", "--FLAC", said.format("--FLAC", "repeat") + "; did you mean --flac?", "."),
            ("a", "--lsit", said.format("--lsit", "repeat") + "; did you mean --list?", "."),
            ("a", "--loop-point", said.format("--loop-point", "repeat") + "; did you mean --loop-points?", "."),
            ("a", "--splt", said.format("--splt", "repeat") + "; did you mean --split?", "."),
            ("a", "--lenght=10:00", said.format("--lenght=10:00", "repeat") + "; did you mean --length=TIME?", "."),
            ("a", "Help=me", said.format("Help=me", "repeat") + "; did you mean --help?", "."),
            ("a", "--versoin", said.format("--versoin", "repeat") + "; did you mean --version?", "."),
            # Two edits from --flac and from --list: the first in the order wins.
            ("a", "--flit", said.format("--flit", "repeat") + "; did you mean --flac?", "."),
            # The whole word counts, not the part a note shows.
            ("a", "-" * 45 + "flac", said.format("-" * 40 + "...", "repeat") + "; did you mean --flac?", "."),
            ("a", "--fade", said.format("--fade", "repeat"), "."),
            ("a", "x", said.format("x", "repeat"), "."),
            ("a", "F", said.format("F", "fade"), "."),
        ]
        for letter, word, note, where in cases:
            with self.subTest(word=word):
                work = folder_with_archive(letter)
                os.mkdir(os.path.join(work, "sub"))
                r = run(letter, [word, "--list", "t1"], os.path.join(work, where))
                out = r.stdout.decode().split(NL)
                if note is None:
                    # No note, no repeat count: the listing, of that archive.
                    self.assertEqual(r.returncode, 0, shown(r))
                    self.assertTrue(out[0].startswith(f"bgmrip-{letter}: "), out)
                    # Present, or on a file system that tells case apart not found.
                    self.assertTrue(out[-2].startswith(word + ": present") or out[-2] == word + " not found.", out[-2])
                else:
                    self.assertEqual(out[0], note)
                    self.assertEqual(r.returncode, 0 if note.startswith(said.format(word, "fade")) else 1, shown(r))
                shutil.rmtree(work)
        # Such a word names the archive of a rip too, and is no repeat word for --split.
        work = folder_with_archive("a")
        r = run("a", ["kosnd.dat", "1", "t2"], work)
        self.assertEqual((r.stdout.decode(), r.returncode), (lines(summary(2, 2, 1, 0, 0) + creates("a", [2])), 0),
                         shown(r))
        r = run("a", ["--split", "t2", "kosnd.dat"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(len(wav_files(work)), 3)
        shutil.rmtree(work)


class generator(unittest.TestCase):
    """The test-archive generator covers exactly each edition's extent."""

    def test_archive_sizes(self):
        for letter, kind in (("d", "noise"), ("d", "tones"), ("b", "sparse")):
            with self.subTest(edition=letter, kind=kind):
                path = os.path.join(SCRATCH, f"generated-{letter}-{kind}")
                subprocess.run(RUNNER + [ARGS.make_archive, letter, kind, path], check=True, timeout=GUARD)
                self.assertEqual(os.path.getsize(path), extent(letter))
                os.unlink(path)


def main():
    global ARGS, RUNNER, EXE, WINDOWS, NL, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("make_archive")
    parser.add_argument("--runner", default="")
    parser.add_argument("--fs-faults", default="")
    ARGS, tests = parser.parse_known_args()
    if ARGS.fs_faults and not os.path.exists(ARGS.fs_faults):
        parser.error(f"no such preload library: {ARGS.fs_faults}")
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
