#!/usr/bin/env python3
"""What the encoder makes of the sound itself: silence and full-scale noise
read back, signals at the format's limits, last blocks of every length,
sizes against flac -8, and the size of real music pinned.

usage: flac_content.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

from flac_common import *


CASES = [
    # silence and full-scale noise
    ("d", "silence", ["1", "--flac"]),
    ("a", "silence", ["2", "F5", "t3", "--flac", "--loop-points"]),
    ("d", "noise", ["1", "t7", "--flac"]),
    ("d", "noise", ["2", "t2", "--flac", "--loop-points"]),
    ("d", "noise", ["1", "f10", "p1", "t4", "--flac"]),
]


# Signals aimed at the format's limits: (what, frames, the case the
# analysis must show it reaches). Each must pass flac -t and decode to its
# samples with flac -d.
def limit_signals():
    n = 3 * BLOCK + 100
    dc = [(-32768, -32768)] * n
    for at in (5, 17, 2 * BLOCK + 4095):  # the second block and the last stay constant
        dc[at] = (32767, 0)
    square = [((32767, -32768) if (i // 37) % 2 == 0 else (-32768, 32767)) for i in range(n)]
    quiet, slow = noise(n, 7, -8, 7), sine(n, 500.3, 3000)
    return [
        # Samples sharing trailing zero bits: the subframe states them and
        # codes the rest; wrongly shifted they decode to other samples.
        ("noise in steps of 2", [(l * 2, r * 2) for l, r in noise(n, 1, -16384, 16383)],
         lambda subs: {int(x["wasted_bits"]) for x in subs} == {1}),
        ("tones in steps of 8", [(l * 8, r * 8) for l, r in sine(n, 411, 4000)],
         lambda subs: {int(x["wasted_bits"]) for x in subs} == {3}),
        ("a square of -32768 and 0", [((-32768 if (i // 50) % 2 else 0), 0) for i in range(n)],
         lambda subs: any(int(x["wasted_bits"]) == 15 for x in subs)),
        # Full-scale squares, the two channels opposed: a side channel of
        # 17 bits at its ends and steps of 65535 where the level turns.
        ("full-scale squares", square, lambda subs: any(x["type"] in ("LPC", "FIXED") for x in subs)),
        # Alternating ends of the range: the largest steps there are.
        ("alternating -32768 and 32767", [((-32768, 32767) if i % 2 else (32767, -32768)) for i in range(n)],
         lambda subs: any(x["type"] != "VERBATIM" for x in subs)),
        # Silence at the lowest value with single impulses to the top.
        ("DC at -32768 with impulses", dc,
         lambda subs: any(x["type"] == "CONSTANT" for x in subs) and any(x["type"] != "CONSTANT" for x in subs)),
        # Sines just below the Nyquist frequency, whose predictors have the
        # largest coefficients.
        ("near-Nyquist sines", sine(n, 2.02, 32000), lambda subs: any(x["type"] == "LPC" for x in subs)),
        ("a near-Nyquist sine at full scale", sine(n, 2.001, 32767, 0.3),
         lambda subs: all(x["type"] != "VERBATIM" for x in subs)),
        # Quiet noise in the first quarter of each block and a slow sine in
        # the rest: where the predictor leaves only -1, 0 and 1 (or a little
        # more) a partition is cheaper stored raw in 1 or 2 bits a sample.
        ("quiet noise, then a slow sine", [quiet[i] if i % BLOCK < BLOCK // 4 else slow[i] for i in range(n)],
         lambda subs: any(p.startswith("ESCAPE") and not p.endswith("raw_bits=0")
                          for x in subs for p in x["parameters"])),
    ]


# Real music (see tests/music/ and the note beside the file): an excerpt
# whose exact double is edition D's track 1, 5488640 bytes.
MUSIC = os.path.join(SOURCE, "tests", "music", "warzone2100_track1_excerpt.flac")
# The bytes of the frames the programs make of it. The encoder's bytes stay
# the same on every platform and build, so the figure is exact: any change
# to what the encoder decides shows, even one of a hundredth of a percent.
# A change meant to alter the bytes changes this figure with it, once the
# failure's message (which gives flac -8's figure beside it) shows that the
# new size is what the change is for.
MUSIC_FRAMES_BYTES = 2729532


def frames_bytes(path):
    """A FLAC file's bytes after its metadata blocks: its frames."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"fLaC", path
    at, last = 4, False
    while not last:
        # A block header: the last-block flag and type, then a 24-bit length.
        last = bool(data[at] & 0x80)
        at += 4 + int.from_bytes(data[at + 1:at + 4], "big")
    return len(data) - at


# Last blocks of every kind of length: 1 sample, too short for a
# predictor's warm-up, the 8-bit and 16-bit size fields' ends, 4095.
LAST_BLOCKS = [1, 2, 3, 4, 5, 12, 24, 25, 255, 256, 257, 1000, 4095]


class content(flac_checks, unittest.TestCase):
    def test_files_read_back(self):
        self.check_read_back(CASES)

    def test_signals_at_the_format_limits(self):
        # Each reaches the case it is there for, and the encoder's plain
        # inner loops write the same bytes as the wider twins the processor
        # chooses when it has AVX2.
        work = tempfile.mkdtemp(dir=SCRATCH)
        for i, (what, pairs, reaches) in enumerate(limit_signals()):
            with self.subTest(signal=what):
                samples = stereo(pairs)
                flac = self.encode_raw(samples, work, "signal%d" % i)
                frames = self.check_raw_flac(flac, samples, work, what)
                self.assertTrue(reaches(subframes_of(frames)),
                                "%s does not reach its case: %s" % (what, subframes_of(frames)[:4]))
                plain = self.encode_raw(samples, work, "signal%d" % i, plain=True)
                with open(flac, "rb") as a, open(plain, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "%s: the plain loops' bytes differ" % what)
        shutil.rmtree(work)

    def test_last_blocks_of_every_length(self):
        work = tempfile.mkdtemp(dir=SCRATCH)
        for last in LAST_BLOCKS:
            with self.subTest(last_block=last):
                pairs = sine(BLOCK + last, 97.3, 12000)
                samples = stereo([(l + r2 // 64, r + l2 // 64) for (l, r), (l2, r2)
                                  in zip(pairs, noise(len(pairs), last))])
                frames = self.check_raw_flac(self.encode_raw(samples, work, "last%d" % last), samples, work,
                                             "a last block of %d" % last)
                self.assertEqual([fr["blocksize"] for fr in frames], [BLOCK, last])
        shutil.rmtree(work)

    def test_tones_no_bigger_than_flac_8(self):
        # The suite's own tunes: every file at most the size flac -8 makes
        # of its WAV, so that a change that only makes files bigger shows.
        for track in ("2", "6"):
            with self.subTest(track=track):
                work = folder_with("a", "tones")
                r = run_ours("a", ["1", "t" + track], work)
                self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
                r = run_ours("a", ["1", "t" + track, "--flac"], work)
                self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
                wav = next(n for n in outputs(work, "a") if n.endswith(".wav"))
                ours = wav[:-len(".wav")] + ".flac"
                tool(["flac", "-8", "-s", "-f", "-o", "reference.flac", wav], cwd=work)
                self.assertLessEqual(os.path.getsize(os.path.join(work, ours)),
                                     os.path.getsize(os.path.join(work, "reference.flac")), ours)
                shutil.rmtree(work)

    def test_real_music_size_pinned(self):
        work = folder_with("d", None)
        music = tool(["flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little", "--sign=signed", MUSIC])
        start, _, total = ENTRIES["d"][0]
        self.assertEqual(2 * len(music), total)
        with open(os.path.join(work, ARCHIVE_NAMES["d"]), "wb") as f:
            f.truncate(extent("d"))
            f.seek(start)
            f.write(music * 2)
        for args in (["1", "t1"], ["1", "t1", "--flac"]):
            r = run_ours("d", args, work)
            self.assertEqual((r.returncode, r.stderr), (0, b""), shown(r))
        wav = next(n for n in outputs(work, "d") if n.endswith(".wav"))
        ours = wav[:-len(".wav")] + ".flac"
        samples = wav_samples(os.path.join(work, wav))
        self.assertTrue(samples == music * 2, "the WAV rip is not the music: %s" % first_difference(samples, music * 2))
        tool(["flac", "-t", "-s", "-w", ours], cwd=work)
        decoded = tool(["flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little", "--sign=signed", ours],
                       cwd=work)
        self.assertTrue(decoded == samples, "flac -d of %s: %s" % (ours, first_difference(decoded, samples)))
        got = frames_bytes(os.path.join(work, ours))
        if got != MUSIC_FRAMES_BYTES:
            tool(["flac", "-8", "-s", "-f", "-o", "reference.flac", wav], cwd=work)
            reference = frames_bytes(os.path.join(work, "reference.flac"))
            self.fail("the music's FLAC frames take %d bytes, pinned at %d (%+.3f %%); flac -8 makes %d of "
                      "the same WAV (ours %.4f of it)" % (got, MUSIC_FRAMES_BYTES,
                                                         100.0 * (got - MUSIC_FRAMES_BYTES) / max(1, MUSIC_FRAMES_BYTES),
                                                         reference, got / reference))
        shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())
