#!/usr/bin/env python3
"""Every track of editions A and C (both kosnd.dat) as FLAC, read back.

usage: flac_editions_ac.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


CASES = [
    # every edition, every track: here A and C
    ("a", "sparse", ["--flac", "1"]),
    ("c", "sparse", ["1", "--flac", "--loop-points"]),
]


class editions(flac_checks, unittest.TestCase):
    def test_files_read_back(self):
        self.check_read_back(CASES)


if __name__ == "__main__":
    main(globals())
