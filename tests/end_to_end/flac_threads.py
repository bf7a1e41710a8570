#!/usr/bin/env python3
"""One thread and many write the same, in FLAC and in Ogg Vorbis, with
ReplayGain tags too.

usage: flac_threads.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


class threads(flac_checks, unittest.TestCase):
    def test_one_thread_and_many_write_the_same(self):
        # taskset -c 0 leaves the process one processor and so one thread.
        # The files, the output and the status are the same, and so is what
        # a failing write in the middle of a track leaves (a file-size limit
        # that the third track passes). The loudness of every track is
        # measured whichever is written, on one thread or on many.
        if shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < 2:
            self.skipTest("needs taskset and more than one processor")
        for args, limit in ((["2", "F8", "--flac", "--loop-points"], None), (["1", "--flac"], None),
                            (["2", "--flac"], 3 << 20), (["2", "F8", "--ogg", "--loop-points"], None),
                            (["1", "t3", "--ogg=10"], None), (["2", "--ogg=0"], 1 << 16),
                            (["2", "F8", "--flac", "--replaygain", "t18"], None),
                            (["--split", "t17", "--ogg", "--replaygain"], None)):
            with self.subTest(args=" ".join(args), file_size_limit=limit):
                if limit and RUNNER:
                    self.skipTest("a file-size limit is a POSIX one, which Wine itself would not survive")
                def limited():
                    import resource
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                results = []
                for pin in ([], ["taskset", "-c", "0"]):
                    work = folder_with("c", "sparse")
                    r = subprocess.run(pin + RUNNER + [os.path.join(ARGS.program_dir, "bgmrip-c" + EXE)] + args,
                                       cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                                       preexec_fn=limited if limit else None)
                    files = {}
                    for name in outputs(work, "c"):
                        with open(os.path.join(work, name), "rb") as f:
                            files[name] = hashlib.sha256(f.read()).hexdigest()
                    results.append((r.returncode, r.stdout, r.stderr, files))
                    shutil.rmtree(work)
                self.assertEqual(results[0], results[1])
                if limit:
                    self.assertEqual(results[0][0], 1)
                    self.assertIn(b"File too large", results[0][1])


if __name__ == "__main__":
    main(globals())
