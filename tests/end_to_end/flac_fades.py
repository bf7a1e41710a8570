#!/usr/bin/env python3
"""Fades as FLAC, read back: inside the stream, appended, and longer than the
loop section.

usage: flac_fades.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


CASES = [
    # fades inside the stream, each curve
    ("a", "sparse", ["2", "f10", "p0", "t1", "--flac"]),
    ("b", "sparse", ["3", "f7", "p1", "t3", "--flac", "--loop-points"]),
    ("c", "sparse", ["2", "f5", "p2", "t9", "--flac"]),
    ("d", "sparse", ["2", "f10", "p3", "t5", "--flac"]),
    # appended fades, each curve, on tunes the predictors can follow
    ("a", "tones", ["2", "F8", "p3", "t2", "--flac", "--loop-points"]),
    ("a", "tones", ["1", "F10", "p0", "t4", "--flac"]),
    ("d", "tones", ["2", "F30", "p1", "t3", "--flac"]),
    ("d", "tones", ["1", "F3", "p2", "t6", "--flac", "--loop-points"]),
    # a fade longer than the loop section: reaching back into the pass
    # before, and appended, wrapping round the loop (the last track stored)
    ("b", "sparse", ["2", "f30", "p1", "t8", "--flac"]),
    ("c", "sparse", ["1", "F30", "p3", "t18", "--flac", "--loop-points"]),
]


class fades(flac_checks, unittest.TestCase):
    def test_files_read_back(self):
        self.check_read_back(CASES)


if __name__ == "__main__":
    main(globals())
