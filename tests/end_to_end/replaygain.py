#!/usr/bin/env python3
"""The ReplayGain tags of --replaygain: their order and text, the gains
against loudgain's, the peaks against the decoded samples, the album across
every track whichever is selected and across a split track's two files,
Ogg Vorbis against FLAC, and WAV files, which take none.

usage: replaygain.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

import concurrent.futures
import fractions

from flac_common import *

GAINS = ["REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"]
GAIN_TEXT = re.compile(r"(-?)(\d+)\.(\d\d) dB")
PEAK_TEXT = re.compile(r"\d\.\d{6}")
# How near the gains must come to loudgain's (libebur128's), in dB.
LOUDGAIN_WITHIN = 0.02

# Each track of the "levels" archive of edition A: a tone of a period of
# whole samples (so that it is made by repeating one period) at an
# amplitude in 16-bit steps, then a second tone for the track's second half
# (None: the first goes on), and one sample set to a peak where the tone
# stays below it. The peaks 32000, 768 and 256 fall on half a millionth of
# full scale, which rounds to the even millionth: 0.976562, 0.023438 and
# 0.007812.
LEVELS = [
    ((44, 9830), None, 32000),       # 1002 Hz at -10.5 dB
    None,                            # silence: a peak and no gain
    ((100, 700), None, 768),         # 441 Hz, quiet
    ((30, 6554), (30, 66), None),    # a burst, then 40 dB less, which the relative gate drops
    ((9, 250), None, 256),           # 4900 Hz, quieter still
    ((441, 3000), (7, 3000), None),  # 100 Hz, then 6300 Hz, where the K-weighting differs by 5 dB
    ((60, 20000), None, None),
]


def tone(period, amplitude, frames):
    """A sine of `period` samples, left and right a quarter turn apart,
    rounded to 16 bits, made by repeating one period."""
    import math
    one = stereo([(round(amplitude * math.sin(2 * math.pi * i / period)),
                   round(amplitude * math.cos(2 * math.pi * i / period))) for i in range(period)])
    return (one * (frames // period + 1))[:4 * frames]


def levels_archive():
    """Edition A's archive with the tracks of LEVELS, made once."""
    path = os.path.join(SCRATCH, "archive-a-levels")
    if os.path.exists(path):
        return path
    with open(path + ".part", "wb") as f:
        f.truncate(extent("a"))
        for (start, _, total), level in zip(ENTRIES["a"], LEVELS):
            if level is None:
                continue
            first, second, peak = level
            frames = total // 4
            data = bytearray(tone(*first, frames))
            if second:
                half = frames // 2
                data[4 * half:] = tone(*second, frames - half)
            if peak:
                data[4000:4002] = peak.to_bytes(2, "little", signed=True)
            f.seek(start)
            f.write(data)
    os.rename(path + ".part", path)
    return path


def folder_with_levels():
    work = tempfile.mkdtemp(dir=SCRATCH)
    os.link(levels_archive(), os.path.join(work, "kosnd.dat"))
    return work


def flac_comments(path):
    return metaflac_blocks(path)[2]["comments"]


def gains_of(comments):
    """The ReplayGain tags of a comment list, in their order."""
    return [c for c in comments if c.startswith("REPLAYGAIN_")]


def decoded(path):
    """The samples ffmpeg decodes from a file, as 16-bit values."""
    raw = tool(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", "-"])
    values = array.array("h", raw)
    if sys.byteorder == "big":
        values.byteswap()
    return values


def peak_text(samples):
    """The largest absolute sample over 32768 to six decimals: a binary
    fraction, which Python formats exactly, a half rounded to even."""
    return "%.6f" % (max((abs(v) for v in samples), default=0) / 32768)


def loudgain(paths):
    """loudgain's album run over the files: {file name: (gain, album gain)},
    the gains in dB."""
    out = tool(["loudgain", "-a", "-O", "-q"] + paths).decode("utf-8")
    rows = [line.split("\t") for line in out.splitlines()[1:]]
    album = next(float(r[8].split()[0]) for r in rows if r[0] == "Album")
    return {os.path.basename(r[0]): (float(r[8].split()[0]), album) for r in rows if r[0] != "Album"}


def probed(path):
    """What ffprobe says of a file (on its standard error)."""
    r = subprocess.run(["ffprobe", "-hide_banner", path], capture_output=True, timeout=600)
    if r.returncode != 0:
        raise AssertionError("ffprobe failed:%s" % shown(r))
    return r.stderr.decode("utf-8", errors="replace")


def mutagen_tags(path):
    """The tags mutagen reads of a file, {name in lower case: [values]}, in
    this interpreter or the system's; None where neither has mutagen."""
    script = ("import json, sys, mutagen\n"
              "f = mutagen.File(sys.argv[1])\n"
              "print(json.dumps({k.lower(): v for k, v in f.tags.as_dict().items()}))")
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if not os.path.exists(python):
            continue
        r = subprocess.run([python, "-c", script, path], capture_output=True, timeout=600)
        if r.returncode == 0:
            import json
            return json.loads(r.stdout)
        if b"No module named 'mutagen'" not in r.stderr:
            raise AssertionError("mutagen could not read %s:%s" % (path, shown(r)))
    return None


def need(test, name, package):
    if shutil.which(name) is None:
        test.skipTest(f"{name} is not installed (Debian package {package})")


def said(r):
    """What a program printed, its lines ending in a line feed on every system."""
    return r.stdout.decode("utf-8").replace("\r\n", "\n")


class replaygain(unittest.TestCase):
    def rip(self, letter, args, work):
        r = run_ours(letter, args, work)
        self.assertEqual((r.returncode, r.stderr), (0, b""), shown(r))
        return r

    def test_the_tags_order_text_and_peaks(self):
        """The four tags after ALBUM (the loop tags first), their text, and
        the peaks those of the decoded samples; a silent track has a peak
        and no gain."""
        work = folder_with_levels()
        r = self.rip("a", ["--flac", "--replaygain", "--loop-points", "2", "F5"], work)
        names = outputs(work, "a")
        self.assertEqual(said(r).split("\n")[:3],
                         ["track=1-7 , repeat=2 , fade=-5 , fade pattern=0",
                          "writing FLAC files, loops marked, with ReplayGain tags", "Measure loudness of 7 tracks ..."])
        peaks = [peak_text(decoded(os.path.join(work, n))) for n in names]
        self.assertEqual([peaks[k - 1] for k in (1, 2, 3, 5)], ["0.976562", "0.000000", "0.023438", "0.007812"])
        album_peak = max(peaks)
        album_gains = set()
        for k, (name, peak) in enumerate(zip(names, peaks), 1):
            comments = flac_comments(os.path.join(work, name))
            _, intro, total = ENTRIES["a"][k - 1]
            self.assertEqual(comments[:6], ["LOOPSTART=%d" % (intro // 4), "LOOPLENGTH=%d" % ((total - intro) // 4),
                                            "TRACKNUMBER=%d" % k, "TRACKTOTAL=7", "TITLE=" + name[3:-5],
                                            "ALBUM=" + ALBUMS["a"]], name)
            tags = [c.split("=", 1) for c in comments[6:]]
            self.assertEqual([t[0] for t in tags], GAINS[1:] if k == 2 else GAINS, name)
            values = dict(tags)
            self.assertEqual(values["REPLAYGAIN_TRACK_PEAK"], peak, name)
            self.assertEqual(values["REPLAYGAIN_ALBUM_PEAK"], album_peak, name)
            for key in ("REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN"):
                if key in values:
                    m = GAIN_TEXT.fullmatch(values[key])
                    self.assertTrue(m, values[key])
                    self.assertNotEqual(values[key], "-0.00 dB")
            album_gains.add(values["REPLAYGAIN_ALBUM_GAIN"])
        self.assertEqual(len(album_gains), 1, album_gains)
        # Other readers: ffprobe gives the gains (a decoder's side data),
        # mutagen the tags.
        probe = probed(os.path.join(work, names[0]))
        values = dict(c.split("=", 1) for c in flac_comments(os.path.join(work, names[0])))
        self.assertIn("replaygain: track gain - %.6f, track peak - " % float(values["REPLAYGAIN_TRACK_GAIN"][:-3]), probe)
        self.assertIn(", album gain - %.6f, " % float(values["REPLAYGAIN_ALBUM_GAIN"][:-3]), probe)
        read = mutagen_tags(os.path.join(work, names[0]))
        if read is None:
            print("skipped mutagen: not installed (Debian package python3-mutagen)")
        else:
            self.assertEqual([read.get(key.lower()) for key in GAINS], [[values[key]] for key in GAINS])
        shutil.rmtree(work)

    def test_gains_against_loudgain(self):
        """Every track's gain and the album's within 0.02 dB of loudgain's
        album run, on the levels archive and on the demo's tunes, with and
        without an appended fade."""
        need(self, "loudgain", "loudgain")
        cases = [("levels", ["2"]), ("tones", ["2"]), ("tones", ["F10", "p0"]), ("levels", ["1", "F10", "p3"])]

        def one(kind, args):
            work = folder_with_levels() if kind == "levels" else folder_with("a", kind)
            self.rip("a", ["--flac", "--replaygain"] + args, work)
            names = outputs(work, "a")
            ours = {n: dict(c.split("=", 1) for c in gains_of(flac_comments(os.path.join(work, n)))) for n in names}
            # loudgain cannot measure silence: the silent track is left out,
            # which changes no album figure, since its blocks are all gated.
            measured = [n for n in names if "REPLAYGAIN_TRACK_GAIN" in ours[n]]
            theirs = loudgain([os.path.join(work, n) for n in measured])
            shutil.rmtree(work)
            return names, ours, theirs

        levels_archive()  # made once, before the rips that share it
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda c: one(*c), cases))
        for (kind, args), (names, ours, theirs) in zip(cases, results):
            with self.subTest(archive=kind, args=" ".join(args)):
                self.assertEqual(len(theirs), 6 if kind == "levels" else 7)
                for name, (gain, album) in theirs.items():
                    self.assertAlmostEqual(float(ours[name]["REPLAYGAIN_TRACK_GAIN"][:-3]), gain,
                                           delta=LOUDGAIN_WITHIN, msg=name)
                    self.assertAlmostEqual(float(ours[name]["REPLAYGAIN_ALBUM_GAIN"][:-3]), album,
                                           delta=LOUDGAIN_WITHIN, msg=name)

    def test_the_album_is_every_track_whichever_is_ripped(self):
        """A track ripped alone carries the figures of a whole rip; with
        --split both files carry those of the one-pass track, and the album
        is that of the one-pass tracks."""
        whole = folder_with_levels()
        self.rip("a", ["--flac", "--replaygain", "2"], whole)
        one_pass = folder_with_levels()
        self.rip("a", ["--flac", "--replaygain", "1"], one_pass)
        for k in (1, 2, 4):
            name = outputs(whole, "a")[k - 1]
            wanted = gains_of(flac_comments(os.path.join(whole, name)))
            alone = folder_with_levels()
            self.rip("a", ["--flac", "--replaygain", "2", "t%d" % k], alone)
            self.assertEqual(gains_of(flac_comments(os.path.join(alone, name))), wanted, name)
            shutil.rmtree(alone)
            split = folder_with_levels()
            r = self.rip("a", ["--flac", "--replaygain", "--split", "t%d" % k], split)
            self.assertIn("Measure loudness of 7 tracks ...", said(r))
            wanted = gains_of(flac_comments(os.path.join(one_pass, name)))
            for piece in split_file_names(name):
                self.assertEqual(gains_of(flac_comments(os.path.join(split, piece))), wanted, piece)
            shutil.rmtree(split)
        # Two passes and one give different albums here: the second pass
        # repeats each loop, not each intro.
        self.assertNotEqual(gains_of(flac_comments(os.path.join(whole, outputs(whole, "a")[0])))[2],
                            gains_of(flac_comments(os.path.join(one_pass, outputs(one_pass, "a")[0])))[2])
        shutil.rmtree(whole)
        shutil.rmtree(one_pass)

    def test_ogg_vorbis_carries_the_figures_of_the_samples_it_was_given(self):
        """The Ogg Vorbis files' tags are those the FLAC files of the same
        words get, in the same place, as vorbiscomment reads them."""
        flac = folder_with_levels()
        self.rip("a", ["--flac", "--replaygain", "--loop-points", "3", "f4"], flac)
        ogg = folder_with_levels()
        self.rip("a", ["--ogg=2", "--replaygain", "--loop-points", "3", "f4"], ogg)
        for name in outputs(flac, "a"):
            wanted = flac_comments(os.path.join(flac, name))
            path = os.path.join(ogg, name[:-5] + ".ogg")
            if shutil.which("vorbiscomment"):
                got = tool(["vorbiscomment", "-l", "-R", path]).decode("utf-8").splitlines()
                self.assertEqual(got, wanted, name)
            probe = probed(path)
            values = dict(c.split("=", 1) for c in wanted)
            read = mutagen_tags(path)
            if read is not None:
                self.assertEqual({k: read.get(k.lower()) for k in values if k.startswith("REPLAYGAIN_")},
                                 {k: [v] for k, v in values.items() if k.startswith("REPLAYGAIN_")}, name)
            if "REPLAYGAIN_TRACK_GAIN" in values:
                self.assertIn("replaygain: track gain - %.6f, " % float(values["REPLAYGAIN_TRACK_GAIN"][:-3]), probe)
        if not shutil.which("vorbiscomment"):
            print("skipped vorbiscomment: not installed (Debian package vorbis-tools)")
        shutil.rmtree(flac)
        shutil.rmtree(ogg)

    def test_the_listing_shows_the_figures_the_files_get(self):
        """--list --replaygain writes nothing and shows each file's gain
        (without " dB", "-" for silence) and peak as its tags give them,
        and the album's in a line before the archive's."""
        for words in (["2", "F8"], ["--split"], ["1", "t4"]):
            with self.subTest(words=" ".join(words)):
                work = folder_with_levels()
                listed = self.rip("a", ["--list", "--flac", "--replaygain"] + words, work)
                self.assertEqual(outputs(work, "a"), [])
                self.rip("a", ["--flac", "--replaygain"] + words, work)
                out = said(listed).split("\n")
                self.assertEqual(out[1].split()[-2:], ["gain", "peak"])
                rows = out[2:-3]
                names = outputs(work, "a")
                self.assertEqual(len(rows), len(names))
                for row, name in zip(rows, names):
                    tags = dict(c.split("=", 1) for c in gains_of(flac_comments(os.path.join(work, name))))
                    self.assertEqual(row.split()[-2:], [tags.get("REPLAYGAIN_TRACK_GAIN", "- dB")[:-3],
                                                        tags["REPLAYGAIN_TRACK_PEAK"]], name)
                self.assertEqual(out[-3], "album: gain %s, peak %s" % (tags["REPLAYGAIN_ALBUM_GAIN"],
                                                                       tags["REPLAYGAIN_ALBUM_PEAK"]))
                self.assertEqual(out[-2], "kosnd.dat: present, %d bytes, long enough" % extent("a"))
                shutil.rmtree(work)

    def test_wav_files_take_no_tag(self):
        """With WAV files the word only adds a note: no measure, the same files."""
        plain = folder_with_levels()
        self.rip("a", ["t3"], plain)
        work = folder_with_levels()
        r = self.rip("a", ["--replaygain", "t3"], work)
        name = outputs(work, "a")[0]
        self.assertEqual(said(r),
                         "note: --replaygain tags FLAC and Ogg Vorbis files only; the WAV files are written without it\n"
                         "track=3-3 , repeat=2 , fade=0 , fade pattern=0\nwriting WAV files\nCreate %s ...\n" % name)
        with open(os.path.join(plain, name), "rb") as a, open(os.path.join(work, name), "rb") as b:
            self.assertTrue(a.read() == b.read())
        # After the words' own notes, before any refusal.
        r = run_ours("a", ["x", "--replaygain", "p9"], work)
        self.assertEqual(said(r), 'note: "x" is read as repeat 0\nnote: --replaygain tags FLAC and Ogg Vorbis '
                         "files only; the WAV files are written without it\nrepeat must be 1-10\n")
        shutil.rmtree(plain)
        shutil.rmtree(work)


def split_file_names(name):
    stem, ext = name.rsplit(".", 1)
    return [f"{stem} (intro).{ext}", f"{stem} (loop).{ext}"]


if __name__ == "__main__":
    main(globals())
