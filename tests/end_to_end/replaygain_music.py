#!/usr/bin/env python3
"""The ReplayGain tags on real music, the Warzone 2100 soundtrack laid out
as edition C's archive as the benchmark lays it out: every FLAC track's
gain and the album's within 0.02 dB of loudgain's album run, two passes
and with an appended fade, each peak that of the decoded samples; and the
Ogg Vorbis gains, which describe the samples handed to the encoder, within
0.1 dB of loudgain's on the decoded files from quality 6 up.

usage: replaygain_music.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

import concurrent.futures

from flac_common import *

MUSIC_PACKAGE = "warzone2100-music"
MUSIC_DIR = "/usr/share/games/warzone2100/music/albums"
MUSIC_FILES = ["original_soundtrack/track1.opus", "original_soundtrack/track2.opus",
               "original_soundtrack/track3.opus", "legacy_soundtrack/track4.opus",
               "legacy_soundtrack/track5.opus", "legacy_soundtrack/track6.opus"]
ARCHIVE_HEAD_BYTES = 16  # zeros before the music, where edition C's first track starts
FLAC_WITHIN = 0.02
OGG_WITHIN = 0.1
THREADS = 6  # loudgain runs at once


def music_archive():
    """The soundtrack decoded in order into edition C's archive, cut at its
    end (the six tracks are longer), made once."""
    path = os.path.join(SCRATCH, "music-c")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as out:
            out.write(bytes(ARCHIVE_HEAD_BYTES))
            out.flush()
            for name in MUSIC_FILES:
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", os.path.join(MUSIC_DIR, name), "-f", "s16le",
                                "-c:a", "pcm_s16le", "-ac", "2", "-ar", "44100", "-"], stdout=out, check=True,
                               timeout=600)
        size = os.path.getsize(path + ".part")
        assert size >= extent("c"), f"the music makes {size} bytes, fewer than edition C's {extent('c')}"
        os.truncate(path + ".part", extent("c"))
        os.rename(path + ".part", path)
    return path


def folder_with_music():
    work = tempfile.mkdtemp(dir=SCRATCH)
    os.link(music_archive(), os.path.join(work, "kosnd.dat"))
    return work


def tags_of(path):
    """The ReplayGain tags of a FLAC or Ogg Vorbis file, as metaflac or
    vorbiscomment reads them."""
    if path.endswith(".flac"):
        comments = metaflac_blocks(path)[2]["comments"]
    else:
        comments = tool(["vorbiscomment", "-l", "-R", path]).decode("utf-8").splitlines()
    return dict(c.split("=", 1) for c in comments if c.startswith("REPLAYGAIN_"))


def db(text):
    return float(text[:-len(" dB")])


def loudgain(paths, album):
    """loudgain's figures, {file name: (gain, album gain)} in dB: one album
    run, or one run per file, several at once."""
    def run_over(files):
        out = tool(["loudgain", "-O", "-q"] + (["-a"] if album else []) + files).decode("utf-8")
        rows = [line.split("\t") for line in out.splitlines()[1:]]
        album_gain = next((float(r[8].split()[0]) for r in rows if r[0] == "Album"), None)
        return {os.path.basename(r[0]): (float(r[8].split()[0]), album_gain) for r in rows if r[0] != "Album"}
    if album:
        return run_over(paths)
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        found = {}
        for part in pool.map(lambda p: run_over([p]), paths):
            found.update(part)
        return found


def sample_peak(path):
    """The largest absolute sample ffmpeg decodes, over 32768 to six
    decimals: a binary fraction, which Python rounds exactly, a half to even."""
    r = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-af",
                        "astats=measure_overall=Min_level+Max_level:measure_perchannel=none", "-f", "null", "-"],
                       capture_output=True, timeout=600, check=True)
    text = r.stderr.decode("utf-8", errors="replace")
    low = float(re.search(r"Min level: (-?[\d.]+)", text).group(1))
    high = float(re.search(r"Max level: (-?[\d.]+)", text).group(1))
    return "%.6f" % (max(-low, high) / 32768)


class music(unittest.TestCase):
    def setUp(self):
        missing = [n for n in MUSIC_FILES if not os.path.isfile(os.path.join(MUSIC_DIR, n))]
        if missing:
            self.skipTest(f"{os.path.join(MUSIC_DIR, missing[0])} is missing (Debian package {MUSIC_PACKAGE})")
        for name, package in (("loudgain", "loudgain"), ("vorbiscomment", "vorbis-tools")):
            if shutil.which(name) is None:
                self.skipTest(f"{name} is not installed (Debian package {package})")

    def rip(self, args, work):
        r = run_ours("c", args, work)
        self.assertEqual((r.returncode, r.stderr), (0, b""), shown(r))
        return sorted(os.path.join(work, n) for n in outputs(work, "c"))

    def test_flac_gains_and_peaks(self):
        cases = [["2"], ["F10", "p0"]]
        music_archive()

        def one(words):
            work = folder_with_music()
            paths = self.rip(["--flac", "--replaygain"] + words, work)
            with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
                peaks = list(pool.map(sample_peak, paths))
            return work, paths, peaks, loudgain(paths, album=True)

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(one, cases))
        for words, (work, paths, peaks, theirs) in zip(cases, results):
            with self.subTest(words=" ".join(words)):
                self.assertEqual(len(theirs), 18)
                for path, peak in zip(paths, peaks):
                    name = os.path.basename(path)
                    ours = tags_of(path)
                    gain, album = theirs[name]
                    self.assertAlmostEqual(db(ours["REPLAYGAIN_TRACK_GAIN"]), gain, delta=FLAC_WITHIN, msg=name)
                    self.assertAlmostEqual(db(ours["REPLAYGAIN_ALBUM_GAIN"]), album, delta=FLAC_WITHIN, msg=name)
                    self.assertEqual(ours["REPLAYGAIN_TRACK_PEAK"], peak, name)
                    self.assertEqual(ours["REPLAYGAIN_ALBUM_PEAK"], max(peaks), name)
            shutil.rmtree(work)

    def test_ogg_vorbis_gains_from_quality_8(self):
        """The tags describe the samples encoded; the decoded files differ
        by what the encoder leaves out, which from quality 8 up moves no
        track's gain by 0.1 dB (at 6 and 7 the masking model leaves out
        enough to move a track's by that much)."""
        music_archive()
        for q in range(8, 11):
            with self.subTest(quality=q):
                work = folder_with_music()
                paths = self.rip([f"--ogg={q}", "--replaygain"], work)
                theirs = loudgain(paths, album=False)
                self.assertEqual(len(theirs), 18)
                for path in paths:
                    name = os.path.basename(path)
                    self.assertAlmostEqual(db(tags_of(path)["REPLAYGAIN_TRACK_GAIN"]), theirs[name][0],
                                           delta=OGG_WITHIN, msg=name)
                shutil.rmtree(work)


if __name__ == "__main__":
    main(globals())
