#!/usr/bin/env python3
"""Passes, the last track stored, a length and --split as FLAC, read back; and
the refusals, which say what the WAV run says.

usage: flac_lengths.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


CASES = [
    # ten passes
    ("c", "sparse", ["10", "t3", "--flac"]),
    # the last track stored in the archive
    ("a", "sparse", ["3", "t6", "--flac"]),
    ("d", "sparse", ["1", "t1", "--flac", "--loop-points"]),
    # a length: five passes of a 43 s loop, the last faded
    ("c", "sparse", ["--length=3:00", "f5", "p2", "t3", "--flac", "--loop-points"]),
    # the intro and the loop as files of their own, the loop marked whole
    ("a", "tones", ["--split", "--flac", "--loop-points", "t2"]),
    ("b", "sparse", ["--flac", "--split", "t8"]),
]

# (edition, archive or None for none, arguments): refused runs, which must
# say exactly what the WAV run says and write nothing.
REFUSALS = [
    ("b", "sparse", ["2", "f30", "t8", "--loop-points", "--flac"]),
    ("a", "sparse", ["1", "f5", "--flac", "--loop-points"]),
    ("a", "sparse", ["0", "--flac"]),
    ("c", "sparse", ["t19", "--flac"]),
    ("d", None, ["--flac"]),
]


class lengths(flac_checks, unittest.TestCase):
    def test_files_read_back(self):
        self.check_read_back(CASES)

    def test_refusals_say_what_the_wav_run_says(self):
        for letter, kind, args in REFUSALS:
            with self.subTest(edition=letter, archive=kind, args=" ".join(args)):
                wav_work = folder_with(letter, kind)
                work = folder_with(letter, kind)
                ref = run_ours(letter, [a for a in args if a != "--flac"], wav_work)
                r = run_ours(letter, args, work)
                self.assertEqual(ref.returncode, 1, shown(ref))
                # A missing archive is said after the summary line and the
                # line that names the files, a refusal before both.
                self.assertEqual((r.returncode, r.stdout.decode("utf-8"), r.stderr),
                                 (1, flac_output_of(ref.stdout.decode("utf-8")), ref.stderr), shown(r, ref))
                self.assertEqual(os.listdir(work), os.listdir(wav_work))
                self.assertEqual(outputs(work, letter), [])
                shutil.rmtree(wav_work)
                shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())
