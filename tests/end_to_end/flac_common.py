#!/usr/bin/env python3
"""What the FLAC test modules share: the programs' FLAC files read back by
tools this project did not write: flac -t, flac -d, ffmpeg, metaflac and
flac --analyze, against the WAV file that the same arguments give without
--flac.

usage: MODULE.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]

for any flac_*.py module of this folder but this one. --runner runs the
programs and make_archive through CMD (wine for the Windows build);
--native-build names a native build of the same source whose programs
must then write the same bytes.
"""

import argparse
import array
import collections
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARCHIVE_NAMES = {"a": "kosnd.dat", "b": "kosnd_tr.dat", "c": "kosnd.dat", "d": "ursnd.dat"}
# The album tag of each edition, written out here rather than read from the
# catalogue, so that a wrong or missing album there shows.
ALBUMS = {
    "a": "遥かなる大地へ オリジナル・サウンドトラック",
    "b": "遠い海の彼方へ オリジナル・サウンドトラック",
    "c": "遥かなる大地へ 完全版 オリジナル・サウンドトラック",
    "d": "遠い約束の地 オリジナル・サウンドトラック",
}
BLOCK = 4096             # samples a frame, the last one shorter
SEEK_SPACING = 441000    # a seek point every ten seconds
PADDING = 8192
METADATA_ORDER = ["STREAMINFO", "SEEKTABLE", "VORBIS_COMMENT", "PADDING"]
# Frame header codes of a fixed-blocksize 44100 Hz 16-bit stream.
BLOCK_CODE_4096 = 0b1100
BLOCK_CODES_SHORT = (0b0110, 0b0111)   # size in 8 or 16 bits at the header's end
RATE_CODE_44100 = 0b1001
DEPTH_CODE_16 = 0b100
# The streamable subset at 48 kHz or below.
SUBSET_MAX_LPC_ORDER = 12
SUBSET_MAX_PARTITION_ORDER = 8

ENTRIES = {}   # letter -> [(start, intro, total)] in bytes, from the independent table
ARGS = None
RUNNER = []
EXE = ""
SCRATCH = None
VERSION = None

# Each module's table CASES of files read back holds rows of (edition,
# archive, arguments). The archives: "sparse" is noise where a track starts,
# around its loop point and in its last 11 seconds and zeros elsewhere;
# "noise" is full-scale noise throughout; "tones" a tune per track;
# "silence" zeros throughout. The WAV reference is the same arguments
# without --flac.


def load_entries():
    for letter in "abcd":
        ENTRIES[letter] = []
    with open(os.path.join(SOURCE, "tests", "edition_numbers.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                letter, _, start, intro, total = line.split()
                ENTRIES[letter].append((int(start), int(intro), int(total)))


def extent(letter):
    return max(s + t for s, _, t in ENTRIES[letter])


ARCHIVES = {}


def archive_for(letter, kind):
    key = (letter, kind)
    if key not in ARCHIVES:
        path = os.path.join(SCRATCH, f"archive-{letter}-{kind}")
        if kind == "silence":
            with open(path, "wb") as f:
                f.truncate(extent(letter))
        else:
            subprocess.run(RUNNER + [ARGS.make_archive, letter, kind, path], check=True, timeout=300)
        ARCHIVES[key] = path
    return ARCHIVES[key]


def flac_output_of(wav_output):
    """What a run prints with --flac added to the words of a WAV run that
    printed wav_output: after the summary line (with loop points, in place of
    the line that says so) the line that names the FLAC files."""
    lines = wav_output.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line.startswith("track="):
            end = line[len(line.rstrip("\r\n")):]
            marked = i + 1 < len(lines) and lines[i + 1] == "writing WAV files, loops marked" + end
            lines[i + 1:i + 1 + marked] = ["writing FLAC files" + (", loops marked" if marked else "") + end]
            break
    return "".join(lines)


def folder_with(letter, kind):
    work = tempfile.mkdtemp(dir=SCRATCH)
    if kind:
        os.link(archive_for(letter, kind), os.path.join(work, ARCHIVE_NAMES[letter]))
    return work


def run(program_dir, runner, letter, args, cwd, exe):
    return subprocess.run(runner + [os.path.join(program_dir, f"bgmrip-{letter}{exe}")] + args,
                          cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def shown(*runs):
    """What finished programs printed, for the message of a failed assertion."""
    def text(stream):
        return "(not captured)" if stream is None else repr(stream.decode(errors="replace"))
    return "".join(f"\n{' '.join(map(str, r.args))}\nexit status {r.returncode}"
                   f"\nstdout: {text(r.stdout)}\nstderr: {text(r.stderr)}" for r in runs)


def run_ours(letter, args, cwd):
    return run(ARGS.program_dir, RUNNER, letter, args, cwd, EXE)


def tool(cmd, **kw):
    """Runs one of the independent readers; its standard output as bytes."""
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed:%s" % (" ".join(cmd), shown(r)))
    return r.stdout


def outputs(work, letter):
    return sorted(n for n in os.listdir(work) if n != ARCHIVE_NAMES[letter])


def wav_samples(path):
    with wave.open(path, "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100), path
        return w.readframes(w.getnframes())


def metaflac_blocks(path):
    """metaflac --list read into [{type, fields, points, comments}]."""
    text = tool(["metaflac", "--list", "--no-utf8-convert", path]).decode("utf-8")
    blocks = []
    for line in text.splitlines():
        if line.startswith("METADATA block #"):
            blocks.append({"fields": {}, "points": [], "comments": []})
            continue
        b = blocks[-1]
        m = re.match(r"^    point \d+: sample_number=(\d+), stream_offset=(\d+), frame_samples=(\d+)$", line)
        if m:
            b["points"].append(tuple(int(x) for x in m.groups()))
            continue
        m = re.match(r"^    comment\[\d+\]: (.*)$", line)
        if m:
            b["comments"].append(m.group(1))
            continue
        m = re.match(r"^  ([^:]+): (.*)$", line)
        if m:
            b["fields"][m.group(1)] = m.group(2)
    for b in blocks:
        b["type"] = re.sub(r"^\d+ \((.*)\)$", r"\1", b["fields"]["type"])
    return blocks


def analysis(path, work):
    """flac --analyze's frames: [{offset, blocksize, assignment, subframes}]
    with each subframe's fields, and its residual's partitions as
    "parameters" (a Rice parameter, or "ESCAPE, raw_bits=N")."""
    out = os.path.join(work, "analysis.txt")
    tool(["flac", "-a", "-s", "-f", "-o", out, path])
    frames = []
    with open(out, encoding="utf-8") as f:
        for line in f:
            fields = dict(x.split("=", 1) for x in line.split() if "=" in x)
            if line.startswith("frame="):
                frames.append({"offset": int(fields["offset"]), "blocksize": int(fields["blocksize"]),
                               "assignment": fields["channel_assignment"], "subframes": []})
            elif line.startswith("\tsubframe="):
                frames[-1]["subframes"].append(dict(fields, parameters=[]))
            elif line.startswith("\t\tparameter["):
                frames[-1]["subframes"][-1]["parameters"].append(line.split("=", 1)[1].strip())
    os.unlink(out)
    return frames


def stereo(pairs):
    """Raw 16-bit little-endian stereo samples of [(left, right)]."""
    values = array.array("h", [v for pair in pairs for v in pair])
    if sys.byteorder == "big":
        values.byteswap()
    return values.tobytes()


def noise(n, seed, low=-32768, high=32767):
    """n frames of two independent channels of uniform noise in [low, high],
    from a generator of its own."""
    state = seed
    out = []
    for _ in range(2 * n):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out.append(low + (state >> 33) % (high - low + 1))
    return list(zip(out[0::2], out[1::2]))


def sine(n, period, amplitude, phase=0.0):
    """A sine of `period` samples, the same in both channels but for a
    quarter turn, rounded to integers without math's own rounding."""
    import math
    return [(int(round(amplitude * math.sin(2 * math.pi * i / period + phase))),
             int(round(amplitude * math.cos(2 * math.pi * i / period + phase)))) for i in range(n)]


def subframes_of(frames):
    return [sub for fr in frames for sub in fr["subframes"]]


def first_difference(a, b):
    n = min(len(a), len(b))
    i = next((i for i in range(0, n, 1 << 16) if a[i:i + (1 << 16)] != b[i:i + (1 << 16)]), None)
    if i is None:
        return "lengths %d and %d, equal up to the shorter" % (len(a), len(b))
    i = next(j for j in range(i, min(n, i + (1 << 16))) if a[j] != b[j])
    return "lengths %d and %d, first difference at byte %d (frame %d)" % (len(a), len(b), i, i // 4)


class flac_checks:
    def check_file(self, letter, kind, args, work, name, wav_path):
        """One FLAC file against its WAV: samples, metadata, frames."""
        path = os.path.join(work, name)
        samples = wav_samples(wav_path)
        frames = len(samples) // 4
        track = int(name[:2])
        _, intro, total = ENTRIES[letter][track - 1]

        tool(["flac", "-t", "-s", "-w", path])
        decoded = tool(["flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little",
                        "--sign=signed", path])
        self.assertTrue(decoded == samples, "flac -d of %s: %s" % (name, first_difference(decoded, samples)))
        decoded = tool(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", "-"])
        self.assertTrue(decoded == samples, "ffmpeg of %s: %s" % (name, first_difference(decoded, samples)))
        del decoded

        blocks = metaflac_blocks(path)
        self.assertEqual([b["type"] for b in blocks], METADATA_ORDER, name)
        self.assertEqual([b["fields"]["is last"] for b in blocks], ["false", "false", "false", "true"], name)
        info, seek, comments, padding = blocks
        self.assertEqual(padding["fields"]["length"], str(PADDING), name)

        analysed = analysis(path, work)
        sizes = [b["offset"] - a["offset"] for a, b in zip(analysed, analysed[1:])]
        sizes.append(os.path.getsize(path) - analysed[-1]["offset"])
        f = info["fields"]
        self.assertEqual(
            (f["minimum blocksize"], f["maximum blocksize"], f["sample_rate"], f["channels"],
             f["bits-per-sample"], f["total samples"], f["MD5 signature"],
             f["minimum framesize"], f["maximum framesize"]),
            ("%d samples" % BLOCK, "%d samples" % BLOCK, "44100 Hz", "2", "16", str(frames),
             hashlib.md5(samples).hexdigest(), "%d bytes" % min(sizes), "%d bytes" % max(sizes)), name)

        # Every frame 4096 samples but the last, no frame bigger than the
        # block stored verbatim in 16 bits a sample (header at most 13
        # bytes, a byte a subframe header, CRC-16), and each header within
        # the streamable subset: fixed block size, rate and depth coded in
        # the header itself.
        count = -(-frames // BLOCK)
        self.assertEqual([fr["blocksize"] for fr in analysed],
                         [BLOCK] * (count - 1) + [frames - BLOCK * (count - 1)], name)
        oversized = []
        with open(path, "rb") as fl:
            for fr, size in zip(analysed, sizes):
                fl.seek(fr["offset"])
                head = fl.read(4)
                block_code = BLOCK_CODE_4096 if fr["blocksize"] == BLOCK else None
                where = "%s frame at byte %d" % (name, fr["offset"])
                self.assertEqual(head[:2], b"\xff\xf8", where)
                if block_code is None:
                    self.assertIn(head[2] >> 4, BLOCK_CODES_SHORT, where)
                else:
                    self.assertEqual(head[2] >> 4, block_code, where)
                self.assertEqual(head[2] & 15, RATE_CODE_44100, where)
                self.assertEqual((head[3] >> 1) & 7, DEPTH_CODE_16, where)
                self.assertEqual(head[3] & 1, 0, where)
                if size > 13 + 2 + 4 * fr["blocksize"] + 2:
                    oversized.append((fr["offset"], size, fr["assignment"]))
                for sub in fr["subframes"]:
                    if sub["type"] == "LPC":
                        self.assertLessEqual(int(sub["order"]), SUBSET_MAX_LPC_ORDER, where)
                    if "partition_order" in sub:
                        self.assertLessEqual(int(sub["partition_order"]), SUBSET_MAX_PARTITION_ORDER, where)
        types = collections.Counter(sub["type"] for fr in analysed for sub in fr["subframes"])
        said = "%s: subframes %s" % (name, dict(types))
        faded = any(a[:1] in ("f", "F") and a[1:] not in ("", "0") for a in args)
        if kind == "silence":
            self.assertEqual(set(types), {"CONSTANT"}, said)
        elif kind == "noise" and not faded:
            # Full-scale noise leaves nothing to predict or to save on.
            values = array.array("h", samples)
            if sys.byteorder == "big":
                values.byteswap()
            self.assertEqual((min(values), max(values)), (-32768, 32767), "the noise archive is not full scale")
            self.assertEqual(set(types), {"VERBATIM"}, said)
        elif kind == "tones":
            self.assertEqual(types["VERBATIM"], 0, said)
            self.assertGreater(types["LPC"], 0, said)

        # A seek point at the frame holding each multiple of ten seconds,
        # its offset that frame's from the first frame.
        first = analysed[0]["offset"]
        expected_points = []
        for target in range(0, frames, SEEK_SPACING):
            at = target // BLOCK * BLOCK
            expected_points.append((at, analysed[at // BLOCK]["offset"] - first, min(BLOCK, frames - at)))
        self.assertEqual(seek["points"], expected_points, name)

        vendor = comments["fields"]["vendor string"]
        self.assertEqual(vendor, "bgmrip " + VERSION, name)
        tags = []
        if "--loop-points" in args and "--split" not in args:
            tags += ["LOOPSTART=%d" % (intro // 4), "LOOPLENGTH=%d" % ((total - intro) // 4)]
        elif "--loop-points" in args and name.endswith(" (loop).flac"):
            # A split track's loop file loops whole; its intro file has no loop.
            tags += ["LOOPSTART=0", "LOOPLENGTH=%d" % ((total - intro) // 4)]
        # The short track number right after the loop, so that the byte
        # after a loop value is never a digit's.
        tags += ["TRACKNUMBER=%d" % track, "TRACKTOTAL=%d" % len(ENTRIES[letter]),
                 "TITLE=" + os.path.basename(wav_path)[3:-len(".wav")], "ALBUM=" + ALBUMS[letter]]
        self.assertEqual(comments["comments"], tags, name)
        self.assertEqual(len(oversized), 0, "%s: frames bigger than stored verbatim, such as %r (offset, bytes, stereo)"
                         % (name, oversized[:2]))
        return [p[0] for p in seek["points"]]

    def flac_seek_samples(self, wav_path, work):
        """The seek points' sample numbers flac -5 gives the same WAV."""
        out = os.path.join(work, "reference.flac")
        tool(["flac", "-5", "-s", "-f", "-o", out, wav_path])
        points = [p[0] for p in metaflac_blocks(out)[1]["points"]]
        os.unlink(out)
        return points

    def check_read_back(self, cases):
        """Each row of cases (edition, archive, arguments) against its WAV run."""
        for letter, kind, args in cases:
            with self.subTest(edition=letter, archive=kind, args=" ".join(args)):
                wav_work = folder_with(letter, kind)
                work = folder_with(letter, kind)
                wav_args = [a for a in args if a != "--flac"]
                ref = run_ours(letter, wav_args, wav_work)
                self.assertEqual(ref.returncode, 0, shown(ref))
                wavs = outputs(wav_work, letter)
                self.assertTrue(wavs and all(n.endswith(".wav") for n in wavs), wavs)

                r = run_ours(letter, args, work)
                out = r.stdout.decode("utf-8", errors="replace")
                self.assertEqual((r.returncode, out, r.stderr),
                                 (0, flac_output_of(ref.stdout.decode("utf-8")).replace(".wav ...", ".flac ..."),
                                  b""), shown(r))
                names = outputs(work, letter)
                self.assertEqual(names, [n[:-len(".wav")] + ".flac" for n in wavs])
                for i, (name, wav) in enumerate(zip(names, wavs)):
                    seek = self.check_file(letter, kind, args, work, name, os.path.join(wav_work, wav))
                    if i == 0:
                        self.assertEqual(seek, self.flac_seek_samples(os.path.join(wav_work, wav), work), name)

                if ARGS.native_build:
                    native = folder_with(letter, kind)
                    n = run(ARGS.native_build, [], letter, args, native, "")
                    self.assertEqual(n.returncode, 0, shown(n))
                    self.assertEqual(outputs(native, letter), names)
                    for name in names:
                        with open(os.path.join(work, name), "rb") as a, open(os.path.join(native, name), "rb") as b:
                            self.assertTrue(a.read() == b.read(), "%s differs from the native build's" % name)
                    shutil.rmtree(native)
                shutil.rmtree(wav_work)
                shutil.rmtree(work)

    def encode_raw(self, samples, work, name, plain=False):
        raw = os.path.join(work, name + ".raw")
        flac = os.path.join(work, name + ("-plain" if plain else "") + ".flac")
        with open(raw, "wb") as f:
            f.write(samples)
        r = subprocess.run(RUNNER + [os.path.join(ARGS.program_dir, "flac_encode" + EXE)] +
                           (["--plain"] if plain else []) + [raw, flac],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        return flac

    def check_raw_flac(self, flac, samples, work, what):
        """flac -t passes and flac -d gives back exactly the samples; the
        frames as flac --analyze reads them."""
        tool(["flac", "-t", "-s", "-w", flac])
        decoded = tool(["flac", "-d", "-c", "-s", "--force-raw-format", "--endian=little", "--sign=signed", flac])
        self.assertTrue(decoded == samples, "%s: %s" % (what, first_difference(decoded, samples)))
        return analysis(flac, work)


def main(suite):
    """Runs the cases of the test module whose globals are suite, which took
    this module's names before the command line set some of them."""
    global ARGS, RUNNER, EXE, SCRATCH, VERSION
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("make_archive")
    parser.add_argument("--runner", default="")
    parser.add_argument("--native-build", default="")
    ARGS, tests = parser.parse_known_args()
    for name in ("flac", "metaflac", "ffmpeg"):
        if shutil.which(name) is None:
            parser.error(f"{name} not found (Debian packages flac and ffmpeg)")
    RUNNER = ARGS.runner.split()
    EXE = ".exe" if RUNNER else ""
    load_entries()
    version = run_ours("a", ["--version"], SOURCE).stdout.decode().split()
    VERSION = version[-1] if version else "?"
    SCRATCH = tempfile.mkdtemp(prefix="bgmrip-flac-")
    for name in ("ARGS", "RUNNER", "EXE", "SCRATCH", "VERSION"):
        suite[name] = globals()[name]
    try:
        unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
    finally:
        shutil.rmtree(SCRATCH)
