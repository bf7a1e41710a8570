#!/usr/bin/env python3
"""Every track of editions B and D as FLAC, read back.

usage: flac_editions_bd.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


CASES = [
    # every edition, every track: here B and D
    ("b", "sparse", ["2", "--loop-points", "--flac"]),
    ("d", "sparse", ["--flac"]),
]


class editions(flac_checks, unittest.TestCase):
    def test_files_read_back(self):
        self.check_read_back(CASES)


if __name__ == "__main__":
    main(globals())
