#!/usr/bin/env python3
"""An archive that is missing, short, of another edition, or shrinks during
the run.

usage: archives.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class archive_problems(clean_failures, unittest.TestCase):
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
                ("a named pipe", "d", "fifo", "cannot read ursnd.dat: not a file or a disk\n"),  # must not hang
                ("a character device", "d", "/dev/zero", "cannot read ursnd.dat: not a file or a disk\n"),
                ("a socket", "d", "socket", "cannot read ursnd.dat: not a file or a disk\n"),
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
                elif size == "/dev/zero":
                    os.symlink(size, path)
                elif size == "socket":
                    held = socket.socket(socket.AF_UNIX)
                    held.bind(path)
                    self.addCleanup(held.close)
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

    def test_an_archive_that_shrinks_or_changes_during_the_run(self):
        """A shrunk archive's message says where it ends now, not where the
        read was. A FLAC file whose bytes were read twice, for its frames and
        for its MD5, and differed (another program rewrote them between the
        two reads) is refused, and so is one whose first seconds, taken ahead
        while the file before it ended, are not the bytes signed; with one
        processor every byte is read once, and the MD5 is of what was read."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that holds a run")
        names = EDITIONS["d"]["names"]
        flac = [n[:-len(".wav")] + ".flac" for n in names]
        first = [start + 1000 for start, _, _ in EDITIONS["d"]["entries"]]  # in each track's first chunk
        changed = "cannot read ursnd.dat: it changed while it was read\n"
        many = len(os.sched_getaffinity(0)) >= 2
        cases = [
            # what, arguments, the hold (BGMRIP_HOLD or BGMRIP_HOLD_READ), pinned to one
            # processor, what is done to the archive there (None: cut to 1000 bytes; else
            # where 4096 bytes are rewritten), the tracks asked for and those started, the
            # message after them, the exit status, the tracks whose new files are left
            ("cut short at the second read of track 3", ["1", "t3"], {"BGMRIP_HOLD": "pread:2"}, False, None,
             (3, 3), [3], "cannot read ursnd.dat: it ends at byte 1000\n", 1, []),
            ("FLAC, rewritten between a file's two reads", ["1", "t1", "--flac"],
             {"BGMRIP_HOLD_READ": f"{first[0]}:2"}, False, first[0], (1, 1), [1], changed, 1, []),
            # Read for its MD5, taken ahead, and in its own pass (which skips
            # what was taken): whichever two come first, the bytes encoded are
            # not all those signed.
            ("FLAC, the next file's first seconds rewritten between their reads", ["1", "--flac"],
             {"BGMRIP_HOLD_READ": f"{first[1]}:2"}, False, first[1], (1, 7), [1, 2], changed, 1, [1]),
            # Held at its second chunk's read, once the first chunk's is done.
            ("FLAC on one processor, rewritten once read", ["1", "t1", "--flac"],
             {"BGMRIP_HOLD_READ": f"{first[0] + SECOND}:1"}, True, first[0], (1, 1), [1], "", 0, [1]),
        ]
        for what, args, hold, pinned, rewrite, asked, tracks, message, status, written in cases:
            for kind, env in temporary_kinds():
                with self.subTest(what, temporaries=kind):
                    flac_run = "--flac" in args
                    if flac_run and not pinned and not many:
                        self.skipTest("needs two processors, to read for the MD5 beside the frames")
                    if pinned and shutil.which("taskset") is None:
                        self.skipTest("needs taskset")
                    if flac_run and shutil.which("flac") is None:
                        self.skipTest("needs flac")
                    work = new_folder()
                    archive = os.path.join(work, "ursnd.dat")
                    with open(archive, "wb") as f:
                        f.truncate(extent("d"))  # a copy of its own, to be changed
                    older = [(flac if flac_run else names)[k - 1] for k in tracks]
                    for name in older:
                        with open(os.path.join(work, name), "wb") as f:
                            f.write(b"an older rip")
                    p = subprocess.Popen((["taskset", "-c", "0"] if pinned else []) + [program("d")] + args, cwd=work,
                                         env=dict(env or faults_env(), **{k: f"{v}:{gate()}" for k, v in hold.items()}),
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    wait_at_gate(p)
                    if rewrite is None:
                        os.truncate(archive, 1000)
                    else:
                        with open(archive, "r+b") as f:
                            f.seek(rewrite)
                            f.write(b"\x55" * 4096)
                    open(gate(), "wb").close()
                    r = finished(p)
                    os.unlink(gate())
                    started = "".join(f"Create {name} ...\n" for name in older)
                    self.assertEqual(r.stdout.decode(), summary(*asked, 1, 0, 0) + started + message, shown(r))
                    self.assertEqual(r.returncode, status, shown(r))
                    self.assertEqual(temporaries(work), [])
                    for k, name in zip(tracks, older):
                        path = os.path.join(work, name)
                        if k in written:
                            if flac_run:
                                t = subprocess.run(["flac", "-t", "-s", "-w", path], capture_output=True)
                                self.assertEqual(t.returncode, 0, name + ": " + t.stderr.decode(errors="replace"))
                        else:
                            with open(path, "rb") as f:
                                self.assertEqual(f.read(), b"an older rip", name)
                    shutil.rmtree(work)

    def test_the_loudness_measure_meets_a_bad_archive(self):
        """With --replaygain every track is read before the first file: a
        read that fails there, or an archive cut short meanwhile, writes
        nothing; an archive that changes between that read and a file's
        fails the file, since its tags would not be its samples'. An older
        file of each name stays as it was."""
        if WINDOWS or not ARGS.fs_faults:
            self.skipTest(POSIX_ONLY + "the preload library that fails and holds a run")
        names = EDITIONS["d"]["names"]
        start5, _, _ = EDITIONS["d"]["entries"][4]
        start1, intro1, total1 = EDITIONS["d"]["entries"][0]
        measure = "Measure loudness of 7 tracks ...\n"
        changed = "cannot read ursnd.dat: it changed while it was read\n"
        cases = [
            # what, words, faults, what the test does where the run is held
            # (truncate to, or write noise at), the message after the measure
            # line, the files written. With several processors a FLAC file's
            # MD5 is read apart, and its frames: held at the second read of
            # a byte (after the measure's), both read the changed bytes and
            # agree, and only the measure's check tells. On one processor
            # (taskset -c 0 first) nothing is read twice but for the measure.
            ("a read fails while measuring track 5", ["--flac", "t1"], {"BGMRIP_FAIL_PREAD_AT": f"{errno.EIO}:{start5}"},
             None, "cannot read ursnd.dat: Input/output error\n", []),
            ("the archive is cut short while it is measured", ["--ogg", "t1"], {"BGMRIP_HOLD": f"pread:1:{gate()}"},
             ("truncate", 1000), "cannot read ursnd.dat: it ends at byte 1000\n", []),
            ("track 1 changes after it was measured", ["--flac", "t1"],
             {"BGMRIP_HOLD_READ": f"{start1 + 4000}:2:{gate()}"}, ("write", start1 + 4000),
             creates("d", [1]).replace(".wav", ".flac") + changed, []),
            ("the same on one processor", ["taskset", "--flac", "t1"], {"BGMRIP_HOLD": f"flock:1:{gate()}"},
             ("write", start1 + total1 - 4), creates("d", [1]).replace(".wav", ".flac") + changed, []),
            ("the same in Ogg Vorbis", ["--ogg=0", "t1"], {"BGMRIP_HOLD": f"flock:1:{gate()}"},
             ("write", start1 + total1 - 4), creates("d", [1]).replace(".wav", ".ogg") + changed, []),
            # Each file of a split track is checked against its own part:
            # the intro file is written, the loop file fails.
            ("a split track's loop changes", ["taskset", "--flac", "--split", "t1"],
             {"BGMRIP_HOLD": f"flock:1:{gate()}"}, ("write", start1 + intro1),
             "".join(f"Create {n} ...\n" for n in split_names("d", 1, ".flac")) + changed,
             split_names("d", 1, ".flac")[:1]),
        ]
        for what, words, faults, act, message, written in cases:
            with self.subTest(what):
                pin = ["taskset", "-c", "0"] if words[0] == "taskset" else []
                words = words[1:] if pin else words
                if pin and shutil.which("taskset") is None:
                    self.skipTest("needs taskset")
                if "BGMRIP_HOLD_READ" in faults and len(os.sched_getaffinity(0)) < 2:
                    self.skipTest("needs two processors, to read for the MD5 beside the frames")
                work = new_folder()
                archive = os.path.join(work, "ursnd.dat")
                with open(archive, "wb") as f:
                    f.truncate(extent("d"))  # silence, a copy of its own to change
                ext = ".ogg" if any(w.startswith("--ogg") for w in words) else ".flac"
                older = (split_names("d", 1, ext) if "--split" in words else [names[0][:-4] + ext])
                for name in older:
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(b"older")
                p = subprocess.Popen(pin + [program("d")] + words + ["--replaygain"], cwd=work, env=faults_env(**faults),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if act:
                    wait_at_gate(p)
                    if act[0] == "truncate":
                        os.truncate(archive, act[1])
                    else:
                        with open(archive, "r+b") as f:
                            f.seek(act[1])
                            f.write(bytes(range(1, 5)))
                    open(gate(), "wb").close()
                r = finished(p)
                if act:
                    os.unlink(gate())
                self.assertEqual(r.stdout.decode(), summary_of(words) + measure + message, shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(sorted(os.listdir(work)), sorted(older + ["ursnd.dat"]))
                for name in older:
                    with open(os.path.join(work, name), "rb") as f:
                        self.assertEqual(f.read() != b"older", name in written, name)
                shutil.rmtree(work)


def summary_of(words):
    line = split_summary(1, 1) if "--split" in words else summary(1, 1, 2, 0, 0)
    # An Ogg Vorbis rip's line ends with its quality.
    quality = next((w[len("--ogg="):] if w.startswith("--ogg=") else "6" for w in words if w.startswith("--ogg")), None)
    return line if quality is None else line[:-1] + f" , ogg quality={quality}\n"


if __name__ == "__main__":
    main(globals())
