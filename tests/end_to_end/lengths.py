#!/usr/bin/env python3
"""What fades, a length and --split make of a track.

usage: lengths.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class lengths(rip_checks, unittest.TestCase):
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
                self.assertEqual(r.stdout.decode(), lines(line + format_line(args) + creates(letter, [k])), shown(r))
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
            # The wrong form around a value that would be in range.
            ("--length=0:00:01:00", None), ("--length:600", None), ("--length_10:00", None),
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
                                 lines(split_summary(tracks[0], tracks[-1]) + format_line(args)
                                       + "".join(f"Create {n} ...\n" for n in names)),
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
        self.assertEqual(r.stdout.decode(), lines(summary(1, 8, 2, 27, 0) + "writing WAV files, loops marked\n"
                                                  + creates("b", range(1, 9))), shown(r))
        self.assertEqual(r.returncode, 0, shown(r))
        self.assertEqual(len(wav_files(work)), 8)
        for k, (_, intro, total) in enumerate(EDITIONS["b"]["entries"], 1):
            # The fade scales the second pass only; the loop marked is the
            # first pass's loop section, whole.
            got = self.check_file("b", work, k, 2, 27, 0, loop_points=True)
            chunk = got[-68:]
            self.assertEqual(chunk[:8], b"smpl" + (60).to_bytes(4, "little"))
            self.assertEqual(smpl_fields(chunk), [0, 0, 22675, 60, 0, 0, 0, 1, 0,
                                                  0, 0, intro // 4, total // 4 - 1, 0, 0])
        name = os.path.join(work, EDITIONS["b"]["names"][7])
        _, intro, total = EDITIONS["b"]["entries"][7]
        self.check_readers(name, (os.path.getsize(name) - 44 - 68) // 4, intro // 4, total // 4 - 1)
        shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())
