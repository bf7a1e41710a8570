#!/usr/bin/env python3
"""--help, --version and --list.

usage: listing.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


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
            # extra arguments, bytes after the audio (None: a FLAC or Ogg file, no size), tracks listed
            for extra, trailing, tracks in (([], 0, range(1, n + 1)), (["--loop-points"], 68, range(1, n + 1)),
                                            (["--flac"], None, range(1, n + 1)), ([f"t{n}"], 0, [n]),
                                            (["t1", "--flac", "--loop-points"], None, [1]),
                                            (["--ogg=4.50"], None, range(1, n + 1))):
                with self.subTest(program=letter, args=extra):
                    work = folder_with_archive(letter)
                    r = run(letter, ["--list", "3", "F10"] + extra, work)
                    self.assertEqual(r.returncode, 0, shown(r))
                    out = r.stdout.decode().split(NL)
                    self.assertEqual(out[-1], "")
                    # The words of the line after a rip's summary line, after "; ".
                    said = format_line(extra).rstrip("\n")
                    self.assertEqual(out[0], f"bgmrip-{letter}: {n} tracks; repeat=3 , fade=-10 , fade pattern=0"
                                     + ("; " + said if said else ""))
                    rows = [l for l in out if re.match(r"^ ?\d+  \d\d ", l)]
                    self.assertEqual(len(rows), len(tracks))
                    header = out[1]
                    self.assertEqual(header.split(), ["no", "name", "intro", "loop", "loopstart", "looplength",
                                                      "passes", "file"] + (["bytes"] if trailing is not None else []))
                    for k, row in zip(tracks, rows):
                        start, intro, total = EDITIONS[letter]["entries"][k - 1]
                        name = EDITIONS[letter]["names"][k - 1]
                        if trailing is None:
                            name = name[:-4] + (".ogg" if "--ogg=4.50" in extra else ".flac")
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
        # the length word, in seconds, and how a file's length reads
        for word, seconds, form in (("10:00", 600, r"\d+:\d\d\.\d{3}"), ("1:00:00", 3600, r"1:\d\d:\d\d\.\d{3}")):
            with self.subTest(length=word):
                work = folder_with_archive("c")
                r = run("c", ["--list", f"--length={word}", "F10", "--loop-points"], work)
                self.assertEqual(r.returncode, 0, shown(r))
                out = r.stdout.decode().split(NL)
                self.assertEqual(out[0], f"bgmrip-c: 18 tracks; length={seconds} , fade=-10 , fade pattern=0"
                                 "; writing WAV files, loops marked")
                rows = out[2:2 + n]
                for k, row in enumerate(rows, 1):
                    entry = EDITIONS["c"]["entries"][k - 1]
                    _, intro, total = entry
                    passes = passes_for(entry, seconds)
                    data = total + (passes - 1) * (total - intro) + 10 * SECOND
                    self.assertEqual(row.split()[-3:], [str(passes), duration(data), str(44 + data + 68)], row)
                    self.assertRegex(row.split()[-2], f"^{form}$")
                    self.assertEqual(columns(row), columns(out[1]), row)
                shutil.rmtree(work)
        for extra, trailing in (([], 0), (["--loop-points"], 68), (["--flac"], None)):
            with self.subTest(args=extra):
                work = folder_with_archive("a")
                r = run("a", ["--list", "--split", "p2"] + extra, work)
                self.assertEqual(r.returncode, 0, shown(r))
                out = r.stdout.decode().split(NL)
                said = format_line(extra).rstrip("\n")
                self.assertEqual(out[0], "bgmrip-a: 7 tracks; split into intro and loop"
                                 + ("; " + said if said else ""))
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
                    # loop (none to mark), the loop section without an intro.
                    if i % 2 == 0:
                        want = [duration(intro), duration(0), "-", "-", "1", duration(intro)]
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
        """The last line says what a rip would say. With --replaygain the
        listing measures the archive first: where it cannot, the gain and
        peak columns and the album line show "-" and the status is 1."""
        ext_a, ext_c = extent("a"), extent("c")
        cases = [
            ("missing", None, "kosnd.dat not found.", {}),
            # What a rip would say.
            ("too short", ext_c - 4, f"kosnd.dat is too short: {ext_c - 4} bytes, this edition needs {ext_c}", {}),
            ("edition A's", ext_a, f"kosnd.dat has the size of bgmrip-a's archive ({ext_a} bytes); run bgmrip-a instead",
             {}),
            ("a directory", "dir", "cannot read kosnd.dat: Is a directory", {}),
        ]
        if not WINDOWS:
            cases.append(("a named pipe", "fifo", "cannot read kosnd.dat: not a file or a disk", {}))
            if ARGS.fs_faults:
                # Track 5 cannot be read: said as a rip's measure says it.
                start5 = EDITIONS["c"]["entries"][4][0]
                cases.append(("a read that fails", ext_c, "cannot read kosnd.dat: Input/output error",
                              {"BGMRIP_FAIL_PREAD_AT": f"{errno.EIO}:{start5 + 1000}"}))
        for what, size, line, faults in cases:
            # A plain listing reads no audio, and so meets no failing read.
            for gains in (True,) if faults else (False, True):
                with self.subTest(what, replaygain=gains):
                    work = new_folder()
                    path = os.path.join(work, "kosnd.dat")
                    if size == "dir":
                        os.mkdir(path)
                    elif size == "fifo":
                        os.mkfifo(path)
                    elif size is not None:
                        with open(path, "wb") as f:
                            f.truncate(size)
                    words = ["--list", "t2"] + (["--flac", "--replaygain"] if gains else [])
                    r = run("c", words, work, env=faults_env(**faults) if faults else None)
                    out = r.stdout.decode().split(NL)
                    self.assertEqual(out[-2], line, shown(r))
                    if gains:
                        self.assertEqual(r.returncode, 1, shown(r))
                        self.assertEqual(out[1].split()[-2:], ["gain", "peak"])
                        self.assertEqual(out[2].split()[-2:], ["-", "-"])
                        self.assertEqual(out[3], "album: gain -, peak -")
                    else:
                        self.assertEqual(r.returncode, 0, shown(r))
                    self.assertEqual(sorted(os.listdir(work)), [] if size is None else ["kosnd.dat"])
                    shutil.rmtree(work)
        # WAV files take no ReplayGain tag: a note, and the plain listing.
        work = folder_with_archive("a")
        r = run("a", ["--list", "--replaygain", "t1"], work)
        out = r.stdout.decode().split(NL)
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(out[0], "note: --replaygain tags FLAC and Ogg Vorbis files only; "
                                 "the WAV files are written without it")
        self.assertEqual(out[2].split()[-1], "bytes")
        self.assertEqual(len(out), 6)
        shutil.rmtree(work)

if __name__ == "__main__":
    main(globals())
