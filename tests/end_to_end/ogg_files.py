#!/usr/bin/env python3
"""The programs' Ogg Vorbis files, read back by decoders this project did not
write: oggdec (libvorbis), ffmpeg's own Vorbis decoder and libvorbisidec's
integer decoder (tremor_decode, named by BGMRIP_TREMOR_DECODE), against the
WAV file the same arguments give without the Ogg word: the same frame count
from each, lined up; ogginfo with nothing to say; the tags in their order,
no digit after a loop value (in FLAC too); the last format word's rule;
and SDL_mixer (through sdl_loop_play, named by BGMRIP_SDL_LOOP_PLAY)
looping a file by its tags: the intro and first pass as oggdec decodes
them, every later pass the same as the first; the size of the music
fixture's file at qualities 0, 6 and 10, pinned within 2 %.

usage: ogg_files.py PROGRAM_DIR MAKE_ARCHIVE [--runner CMD] [--native-build DIR] [TEST...]
(see flac_common.py)
"""

import struct

from flac_common import *

# Real music (see tests/music/): an excerpt whose exact double is edition D's
# track 1. The sizes of its Ogg files at three qualities, as this encoder
# made them when its quality scale was last matched to oggenc's: a change to
# what the encoder decides that moves the size at a quality by more than 2 %
# has moved the scale, and the scale is matched again (tools/match_offsets.py)
# before these figures follow it.
MUSIC = os.path.join(SOURCE, "tests", "music", "warzone2100_track1_excerpt.flac")
MUSIC_OGG_BYTES = {0: 271882, 6: 712085, 10: 1714054}
MUSIC_OGG_TOLERANCE = 0.02

CASES = [
    # one pass; faded over the end, between two qualities; a length with an
    # appended fade; split, marked
    ("c", "tones", ["1", "t3", "--ogg"]),
    ("a", "tones", ["2", "f5", "p1", "t2", "--ogg=3.5", "--loop-points"]),
    ("c", "sparse", ["--length=1:00", "F3", "t3", "--ogg=0"]),
    ("c", "tones", ["--split", "--ogg=10", "--loop-points", "t3"]),
]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def ogg_packets(data):
    """The packets of a one-stream Ogg file, with each page's serial number."""
    packets, serials, pending = [], set(), b""
    at = 0
    while at < len(data):
        assert data[at:at + 4] == b"OggS", at
        serials.add(struct.unpack("<I", data[at + 14:at + 18])[0])
        n = data[at + 26]
        lacing = data[at + 27:at + 27 + n]
        body = at + 27 + n
        for v in lacing:
            pending += data[body:body + v]
            body += v
            if v < 255:
                packets.append(pending)
                pending = b""
        at = body
    return packets, serials


def comment_fields(block):
    """Vendor, then each comment with the byte after it, of a comment
    block (after its packet type and signature, if any)."""
    length = struct.unpack("<I", block[:4])[0]
    vendor = block[4:4 + length].decode()
    at = 4 + length
    count = struct.unpack("<I", block[at:at + 4])[0]
    at += 4
    comments = []
    for _ in range(count):
        length = struct.unpack("<I", block[at:at + 4])[0]
        text = block[at + 4:at + 4 + length].decode()
        comments.append((text, block[at + 4 + length] if at + 4 + length < len(block) else None))
        at += 4 + length
    return vendor, comments


def flac_comment_block(data):
    at = 4
    while True:
        kind, size = data[at] & 0x7f, int.from_bytes(data[at + 1:at + 4], "big")
        if kind == 4:
            return data[at + 4:at + 4 + size]
        assert data[at] & 0x80 == 0
        at += 4 + size


def decoded(path, work):
    """Frames (16-bit stereo, as one array) by each of the three decoders."""
    raw = os.path.join(work, "decoded.raw")
    out = {}
    tool(["oggdec", "-Q", "-R", "-o", raw, path])
    out["oggdec"] = array.array("h", read_bytes(raw))
    tool(["ffmpeg", "-v", "error", "-y", "-c:a", "vorbis", "-i", path, "-f", "s16le", raw])
    out["ffmpeg"] = array.array("h", read_bytes(raw))
    tool([os.environ["BGMRIP_TREMOR_DECODE"], path, raw])
    out["libvorbisidec"] = array.array("h", read_bytes(raw))
    os.unlink(raw)
    return out


def squared_error(a, b, lag, step=7):
    e = 0
    for i in range(2 * max(0, -lag), min(len(a), len(b)) - 2 * max(0, lag), 2 * step):
        d = a[i] - b[i + 2 * lag]
        e += d * d
    return e


def expected_tags(letter, track, wav_name, args, intro, total):
    tags = []
    if "--loop-points" in args and "--split" not in args:
        tags += ["LOOPSTART=%d" % (intro // 4), "LOOPLENGTH=%d" % ((total - intro) // 4)]
    elif "--loop-points" in args and wav_name.endswith(" (loop).wav"):
        tags += ["LOOPSTART=0", "LOOPLENGTH=%d" % ((total - intro) // 4)]
    return tags + ["TRACKNUMBER=%d" % track, "TRACKTOTAL=%d" % len(ENTRIES[letter]),
                   "TITLE=" + wav_name[3:-len(".wav")], "ALBUM=" + ALBUMS[letter]]


class ogg_files(unittest.TestCase):
    def test_files_decode_as_their_wav(self):
        for letter, kind, args in CASES:
            with self.subTest(edition=letter, archive=kind, args=" ".join(args)):
                wav_work = folder_with(letter, kind)
                work = folder_with(letter, kind)
                ref = run_ours(letter, [a for a in args if not a.startswith("--ogg")], wav_work)
                r = run_ours(letter, args, work)
                self.assertEqual((ref.returncode, r.returncode), (0, 0), shown(ref, r))
                wavs = outputs(wav_work, letter)
                self.assertEqual(outputs(work, letter), [w[:-4] + ".ogg" for w in wavs])
                track = int([a for a in args if a[0] == "t"][0][1:])
                start, intro, total = ENTRIES[letter][track - 1]
                for wav_name in wavs:
                    name = wav_name[:-4] + ".ogg"
                    path = os.path.join(work, name)
                    want = array.array("h", wav_samples(os.path.join(wav_work, wav_name)))
                    info = subprocess.run(["ogginfo", path], capture_output=True, text=True)
                    text = (info.stdout + info.stderr).lower()
                    self.assertTrue(info.returncode == 0 and "warn" not in text and "error" not in text, text)
                    for decoder, got in decoded(path, work).items():
                        self.assertEqual(len(got) // 2, len(want) // 2, f"{name}: frames from {decoder}")
                        at0 = squared_error(want, got, 0)
                        for lag in (-2, -1, 1, 2):
                            self.assertLess(at0, squared_error(want, got, lag), f"{name}: {decoder} at lag {lag}")
                    data = read_bytes(path)
                    packets, serials = ogg_packets(data)
                    self.assertEqual(serials, {track}, name)
                    self.assertEqual(packets[1][:7], b"\x03vorbis")
                    vendor, comments = comment_fields(packets[1][7:])
                    self.assertEqual(vendor, "bgmrip " + VERSION)
                    piece_intro = 0 if wav_name.endswith(" (loop).wav") else intro
                    piece_total = total - intro if wav_name.endswith(" (loop).wav") else total
                    self.assertEqual([c for c, _ in comments],
                                     expected_tags(letter, track, wav_name, args, piece_intro, piece_total), name)
                    for text, after in comments:
                        if text.startswith("LOOP"):
                            self.assertFalse(after is not None and 48 <= after <= 57, f"{name}: a digit after {text}")
                shutil.rmtree(wav_work)
                shutil.rmtree(work)

    def test_no_digit_after_a_loop_value(self):
        # Edition B's track 8 has a title of 49 bytes: in the order before
        # this one its TITLE tag's length, the digit 1, followed the loop's
        # length. Both formats keep a digit away from the loop values.
        for fmt, ext in (("--flac", ".flac"), ("--ogg=0", ".ogg")):
            with self.subTest(format=fmt):
                work = folder_with("b", "sparse")
                r = run_ours("b", ["1", "t8", "--loop-points", fmt], work)
                self.assertEqual(r.returncode, 0, shown(r))
                (name,) = outputs(work, "b")
                self.assertTrue(name.endswith(ext))
                data = read_bytes(os.path.join(work, name))
                block = flac_comment_block(data) if ext == ".flac" else ogg_packets(data)[0][1][7:]
                _, comments = comment_fields(block)
                title = [c for c, _ in comments if c.startswith("TITLE=")][0]
                self.assertEqual(len(title.encode()), 49)
                names = [c.split("=")[0] for c, _ in comments]
                self.assertEqual(names, ["LOOPSTART", "LOOPLENGTH", "TRACKNUMBER", "TRACKTOTAL", "TITLE", "ALBUM"])
                for text, after in comments[:2]:
                    self.assertFalse(48 <= after <= 57, f"a digit after {text}")
                shutil.rmtree(work)

    def test_sdl_mixer_loops_by_the_tags(self):
        player = os.environ.get("BGMRIP_SDL_LOOP_PLAY")
        if not player:
            self.skipTest("BGMRIP_SDL_LOOP_PLAY names no player (Debian package libsdl2-mixer-dev)")
        work = folder_with("d", "tones")
        r = run_ours("d", ["--ogg", "--loop-points", "1", "t1"], work)
        self.assertEqual(r.returncode, 0, shown(r))
        (name,) = outputs(work, "d")
        path = os.path.join(work, name)
        _, intro, total = ENTRIES["d"][0]
        start, length = intro // 4, (total - intro) // 4
        raw = os.path.join(work, "decoded.raw")
        tool(["oggdec", "-Q", "-R", "-o", raw, path])
        once = array.array("h", read_bytes(raw))
        self.assertEqual(len(once) // 2, start + length)
        played = os.path.join(work, "played.raw")
        tool([player, path, played, str(start + 3 * length + 65536)])
        got = array.array("h", read_bytes(played))
        # The device plays silence until the music starts, in whole buffers
        # of 4096 frames.
        lead = 0
        while lead + start + length <= len(got) // 2 and got[2 * lead:2 * (lead + start + length)] != once:
            lead += 4096
        got = got[2 * lead:]
        self.assertGreaterEqual(len(got) // 2, start + 3 * length, "the intro and the first pass are oggdec's")
        first = got[2 * start:2 * (start + length)]
        for p in (1, 2):
            self.assertTrue(got[2 * (start + p * length):2 * (start + (p + 1) * length)] == first, f"pass {p + 1}")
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
        r = run_ours("d", ["1", "t1"], work)
        self.assertEqual((r.returncode, r.stderr), (0, b""), shown(r))
        (wav,) = outputs(work, "d")
        for quality, pinned in MUSIC_OGG_BYTES.items():
            with self.subTest(quality=quality):
                r = run_ours("d", ["1", "t1", "--ogg=%d" % quality], work)
                self.assertEqual((r.returncode, r.stderr), (0, b""), shown(r))
                ours = wav[:-len(".wav")] + ".ogg"
                got = os.path.getsize(os.path.join(work, ours))
                if abs(got / pinned - 1) > MUSIC_OGG_TOLERANCE:
                    tool(["oggenc", "-Q", "-q", str(quality), "-o", "reference.ogg", wav], cwd=work)
                    reference = os.path.getsize(os.path.join(work, "reference.ogg"))
                    self.fail("the music's Ogg file at quality %d takes %d bytes, pinned at %d (%+.2f %%); "
                              "oggenc -q %d makes %d of the same WAV (ours %.3f of it)"
                              % (quality, got, pinned, 100.0 * (got / pinned - 1), quality, reference,
                                 got / reference))
                os.unlink(os.path.join(work, ours))
        shutil.rmtree(work)

    def test_the_last_format_word_wins(self):
        # the words, the extension, the quality the line after the summary shows (as
        # short as it can be written)
        for args, ext, quality in ((["--ogg=11", "--flac"], ".flac", None), (["--flac", "--ogg=2"], ".ogg", "2"),
                                   (["--ogg", "--flac", "--ogg=x", "--ogg"], ".ogg", "6"),
                                   (["--ogg=2.50"], ".ogg", "2.5"), (["--ogg=0.05"], ".ogg", "0.05"),
                                   (["--ogg=10.00"], ".ogg", "10")):
            with self.subTest(args=" ".join(args)):
                work = folder_with("c", "sparse")
                r = run_ours("c", ["1", "t3"] + args, work)
                self.assertEqual(r.returncode, 0, shown(r))
                (name,) = outputs(work, "c")
                self.assertTrue(name.endswith(ext), name)
                head = r.stdout.decode().replace("\r\n", "\n").split("\n")[:2]
                self.assertEqual(head, ["track=3-3 , repeat=1 , fade=0 , fade pattern=0",
                                        f"writing Ogg Vorbis files at quality {quality}" if quality
                                        else "writing FLAC files"])
                shutil.rmtree(work)


if __name__ == "__main__":
    for name in ("oggdec", "ogginfo"):
        if shutil.which(name) is None:
            print(f"skipped: {name} is not installed (Debian package vorbis-tools)")
            sys.exit(77)
    if not os.environ.get("BGMRIP_TREMOR_DECODE"):
        print("skipped: BGMRIP_TREMOR_DECODE names no decoder (Debian package libvorbisidec-dev)")
        sys.exit(77)
    main(globals())
