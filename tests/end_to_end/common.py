#!/usr/bin/env python3
"""What the end-to-end test modules share: the four programs run for real on
generated archives, where each module looks at what they print, their exit
status, and every byte of the files they leave behind.

usage: MODULE.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]

for any module of this folder but this one. --runner runs the programs
through CMD (wine for the Windows build); the cases that need a POSIX system
then skip, each saying why. --fs-faults names the preload library that makes
the file system refuse unnamed files, fail chosen calls or hold a run at one,
for the cases about temporary files. --wait-for-writer names the Windows
program (tests/wait_for_writer_windows.cpp) that waits until the process that
made a temporary file has ended, which the Windows build passes with --runner.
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
import socket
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

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECOND = 176400
ARCHIVE_NAMES = {"a": "kosnd.dat", "b": "kosnd_tr.dat", "c": "kosnd.dat", "d": "ursnd.dat"}
EDITIONS = {}  # letter -> dict(archive, entries [(start, intro, total)], names)
ARGS = None    # the command line above
RUNNER = []
EXE = ""
SCRATCH = None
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


def format_line(args):
    """The line after the summary line that says what files the words ask
    for and how they are marked; none for plain WAV files."""
    kind, loops, gains = "WAV", "--loop-points" in args, "--replaygain" in args
    for a in args:
        if a == "--flac":
            kind = "FLAC"
        elif a == "--ogg":
            kind = "Ogg Vorbis at quality 6"
        elif a.startswith("--ogg="):
            # Hundredths without trailing zeros: 4.5 for 4.50, 10 for 10.00.
            kind = "Ogg Vorbis at quality %g" % float(a[len("--ogg="):])
    if kind == "WAV" and not loops and not gains:
        return ""
    words = kind.split(" at ")
    # A WAV file has no tags to carry the gains.
    return (f"writing {words[0]} files" + (f" at {words[1]}" if len(words) > 1 else "")
            + (", loops marked" if loops else "") + (", with ReplayGain tags" if gains and kind != "WAV" else "")
            + "\n")


SPLIT_REFUSAL = ("--split writes each track's intro and loop once: leave out the repeat count, the length "
                 "and the fade\n")
LENGTH_REFUSAL = "length must be 0:01 to 6:00:00 (seconds, M:SS or H:MM:SS)\n"


def duration(nbytes):
    """How the listing shows the length of nbytes of audio: m:ss.mmm, or from
    an hour on h:mm:ss.mmm, the milliseconds cut."""
    ms = nbytes // 4 * 1000 // 44100
    if ms >= 3600000:
        return f"{ms // 3600000}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"
    return f"{ms // 60000}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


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


def wine_done_with(work):
    """Under Wine, waits until the process that made each temporary file in
    work has ended there. Wine closes the files of a program that was killed
    or ended itself, and so removes its delete-on-close ones, only as it
    ends the process, which is a moment after the test has seen the
    program's Unix process end."""
    if not WINDOWS:
        return
    for name in temporaries(work):
        if re.fullmatch(r"\.bgmrip-\d+-\d+\.part", name):
            r = subprocess.run(RUNNER + [ARGS.wait_for_writer, name], cwd=work, capture_output=True, timeout=GUARD)
            assert r.returncode == 0, shown(r)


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


def default_action(*signals):
    """A preexec function that gives the signals their default action back:
    one the suite's starter ignores (nohup ignores SIGHUP, a shell ignores
    SIGINT and SIGQUIT in its background jobs) would be ignored by the
    program under test too, which keeps an ignored signal ignored."""
    def reset():
        for sig in signals:
            signal.signal(sig, signal.SIG_DFL)
    return reset


class rip_checks:
    """What a finished rip's files must hold."""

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


class clean_failures:
    """Every failure: its message, exit status 1, and a folder with no
    temporary file and no damaged file in it."""

    def assert_clean(self, work):
        self.assertEqual(temporaries(work), [])


PROMPT = "Press Enter to close this window."
ASK = "Type settings such as 3 F10 --flac, or press Enter to start: "
# Ends a line of in_terminal's typed: its text is typed, and then the
# console's input ends, without Enter.
END_OF_INPUT = "\x04"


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
    typed and Enter (only Enter once they are used up), or for a line that
    ends in END_OF_INPUT its text and then the end of the input: the
    terminal, made to hand over whole lines, gets Ctrl-D after the text,
    which hands it over without a line end, and once more, which Wine's
    console reads as the end of its input. When it asks for
    Enter to close, looks whether it still runs half a second later and
    presses Enter. Gives what the terminal showed (lines ending in CR LF),
    the exit status, and whether the program waited at its prompt (None: it
    showed none)."""
    typed, asked = list(typed), 0
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if ctrl_c_after:
                default_action(signal.SIGINT)()
            os.chdir(cwd)
            # Wide enough for every line, a path of 8 KiB in a message too:
            # the console would wrap a longer one.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 16384, 0, 0))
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
            line = typed.pop(0) if typed else ""
            if line.endswith(END_OF_INPUT):
                attributes = termios.tcgetattr(fd)
                attributes[3] |= termios.ICANON
                termios.tcsetattr(fd, termios.TCSANOW, attributes)
                os.write(fd, line.encode() + END_OF_INPUT.encode())
            else:
                os.write(fd, line.encode() + b"\r")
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


def main(suite):
    """Runs the cases of the test module whose globals are suite, which took
    this module's names before the command line set some of them."""
    global ARGS, RUNNER, EXE, WINDOWS, NL, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("make_archive")
    parser.add_argument("--runner", default="")
    parser.add_argument("--fs-faults", default="")
    parser.add_argument("--wait-for-writer", default="")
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
    for name in ("ARGS", "RUNNER", "EXE", "WINDOWS", "NL", "SCRATCH"):
        suite[name] = globals()[name]
    try:
        unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
    finally:
        shutil.rmtree(SCRATCH)
