#!/usr/bin/env python3
"""Whole rips: every program over every track, loop points, a file past 2 GiB,
the validation messages, and the test-archive generator.

usage: rips.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--fs-faults LIB] [TEST...]
(see common.py)
"""

from common import *


class rips(rip_checks, unittest.TestCase):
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
                self.assertEqual(r.stdout.decode(), lines(summary(k, k, repeat, fade, pattern)
                                                          + "writing WAV files, loops marked\n" + creates(letter, [k])),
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

    def test_validation_messages(self):
        refusal = "raise the repeat count, or fade after the last pass with F"
        no_option = 'note: "{}" is not an option of bgmrip-a (see --help); it is read as repeat 0'
        cases = [
            ("a", ["11", "f40"], "repeat must be 1-10\n"),
            ("a", ["0"], "repeat must be 1-10\n"),
            ("a", [""], 'note: "" is read as repeat 0\nrepeat must be 1-10\n'),
            ("a", ["-t5"], no_option.format("-t5") + "\nrepeat must be 1-10\n"),
            ("a", ["F31"], "fade must be 0-30\n"),
            ("a", ["f99999999999"], "fade must be 0-30\n"),
            ("a", ["p4"], "fade pattern must be 0-3\n"),
            ("a", ["t0"], "track number must be 1-7\n"),
            ("a", ["t8"], "track number must be 1-7\n"),
            ("a", ["T"], 'note: "T" is read as track 0\ntrack number must be 1-7\n'),
            ("a", ["-help"], no_option.format("-help") + "; did you mean --help?\nrepeat must be 1-10\n"),
            ("a", ["--HELP"], no_option.format("--HELP") + "; did you mean --help?\nrepeat must be 1-10\n"),
            ("a", ["--list5"], no_option.format("--list5") + "; did you mean --list?\nrepeat must be 1-10\n"),
            ("a", ["--loop-point"], no_option.format("--loop-point") + "; did you mean --loop-points?\nrepeat must be 1-10\n"),
            ("a", ["--list", "p9"], "fade pattern must be 0-3\n"),
            # A word without its number: a note for each, in argument order,
            # before anything else.
            ("a", ["--lsit"], no_option.format("--lsit") + "; did you mean --list?\nrepeat must be 1-10\n"),
            ("a", ["-v", "/?x" if WINDOWS else "?"],
             no_option.format("-v") + "\n" + ('' if WINDOWS else 'note: "?" is read as repeat 0\n')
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
            # Numbers after blanks and a sign: no note; followed by other
            # text, read as the number, which the note gives.
            ("a", [" 3", "+5", "t\t-1"], "track number must be 1-7\n"),
            ("a", ["f12s", "t9-1"], 'note: "f12s" is read as fade 12\nnote: "t9-1" is read as track 9\n'
             "track number must be 1-7\n"),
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
            # A bad Ogg quality while its word is the last format word,
            # between the fade curve's check and the track's.
            ("a", ["--ogg=11"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=x"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg="], "ogg quality must be 0-10\n"),
            # Q is a digit or 10, then at most two decimals, at most 10.
            ("a", ["--ogg=10.01"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=010"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=4."], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=.5"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=4.125"], "ogg quality must be 0-10\n"),
            ("a", ["--flac", "--ogg=100", "t0"], "ogg quality must be 0-10\n"),
            ("a", ["--ogg=11", "p4"], "fade pattern must be 0-3\n"),
            ("a", ["--ogg=11", "--flac", "t0"], "track number must be 1-7\n"),
            ("a", ["ogg"], 'note: "ogg" is read as repeat 0; did you mean --ogg?\nrepeat must be 1-10\n'),
        ]
        for letter, args, message in cases:
            with self.subTest(args=args):
                work = folder_with_archive(letter)
                r = run(letter, args, work)
                self.assertEqual(r.stdout.decode(), lines(message), shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                self.assertEqual(sorted(os.listdir(work)), [EDITIONS[letter]["archive"]])
                shutil.rmtree(work)

    def test_the_line_after_the_summary_names_the_files(self):
        cases = [
            # the words, the line after the summary line (None: none, as a plain run has)
            (["t1"], None),
            (["t1", "--flac"], "writing FLAC files"),
            (["t1", "--ogg"], "writing Ogg Vorbis files at quality 6"),
            (["t1", "--ogg=0"], "writing Ogg Vorbis files at quality 0"),
            (["t1", "--ogg=7.50"], "writing Ogg Vorbis files at quality 7.5"),
            (["t1", "--ogg=10", "--loop-points"], "writing Ogg Vorbis files at quality 10, loops marked"),
            (["t1", "--loop-points"], "writing WAV files, loops marked"),
            (["t1", "--flac", "--loop-points", "--split"], "writing FLAC files, loops marked"),
            # The last format word counts.
            (["t1", "--ogg=3", "--flac"], "writing FLAC files"),
            (["t1", "--flac", "--ogg=2"], "writing Ogg Vorbis files at quality 2"),
            (["t1", "--ogg=9", "--ogg"], "writing Ogg Vorbis files at quality 6"),
            (["t1", "--flac", "--replaygain"], "writing FLAC files, with ReplayGain tags"),
            (["t1", "--replaygain", "--ogg=5", "--loop-points"],
             "writing Ogg Vorbis files at quality 5, loops marked, with ReplayGain tags"),
            # A WAV file has no tags to carry the gains, as a note says first.
            (["t1", "--replaygain"], "writing WAV files"),
        ]
        gains_note = "note: --replaygain tags FLAC and Ogg Vorbis files only; the WAV files are written without it\n"
        work = new_folder()  # no archive: the run stops after the two lines
        for args, said in cases:
            with self.subTest(args=args):
                r = run("a", args, work)
                top = split_summary(1, 1) if "--split" in args else summary(1, 1, 2, 0, 0)
                if "--replaygain" in args and said.startswith("writing WAV"):
                    top = gains_note + top
                self.assertEqual(r.stdout.decode(), lines(top + (said + "\n" if said else "")) + "kosnd.dat not found.",
                                 shown(r))
                self.assertEqual(r.returncode, 1, shown(r))
                # The listing's first line ends with the same words.
                r = run("a", args + ["--list"], work)
                first = [line for line in r.stdout.decode().split(NL) if not line.startswith("note: ")][0]
                self.assertTrue(first.endswith(" fade pattern=0" + ("; " + said if said else "")
                                               if "--split" not in args else "intro and loop; " + said), first)
        self.assertEqual(os.listdir(work), [])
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
        self.assertEqual(r.stdout.decode(), lines(length_summary(k, k, seconds, fade, pattern)
                                                  + "writing WAV files, loops marked\n" + creates(letter, [k])),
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


class generator(unittest.TestCase):
    """The test-archive generator covers exactly each edition's extent."""

    def test_archive_sizes(self):
        for letter, kind in (("d", "noise"), ("d", "tones"), ("b", "sparse")):
            with self.subTest(edition=letter, kind=kind):
                path = os.path.join(SCRATCH, f"generated-{letter}-{kind}")
                subprocess.run(RUNNER + [ARGS.make_archive, letter, kind, path], check=True, timeout=GUARD)
                self.assertEqual(os.path.getsize(path), extent(letter))
                os.unlink(path)


if __name__ == "__main__":
    main(globals())
