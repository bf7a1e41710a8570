#!/usr/bin/env python3
"""The Ogg Vorbis encoder's files through three decoders it did not write:
oggdec (libvorbis), ffmpeg's own Vorbis decoder and libvorbisidec's integer
decoder (through tremor_decode). Each must return exactly the frames given,
lined up with them, on each channel (one of them silent too); ogginfo must
find nothing to warn about; the pages must be laid out as engines and
players expect; every long packet's window flags must name its neighbours'
sizes, read from the setup header's modes; a burst after silence must get
short blocks and a steady tone none; the bytes must not depend on the
number of threads; long packets padded across pages, the last one too, must
decode as the unpadded ones do; a quality between two must give a file and
a nominal bitrate between theirs.

usage: ogg_decode_test.py OGG_ENCODE TREMOR_DECODE
"""
import array
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ENCODE, TREMOR = sys.argv[1], sys.argv[2]
MUSIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "music", "warzone2100_track1_excerpt.flac")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def signal(kind, frames, seed=1):
    """16-bit stereo frames: 'music' (tones and noise, the channels alike
    but not equal), 'right' (the same music on the right channel, the left
    one silent), 'bursts' (noise bursts after silence) or 'tone'."""
    rnd = random.Random(seed)
    out = array.array("h")
    for i in range(frames):
        if kind == "tone":
            # Rising over the first 4096 frames, so that it has no onset.
            l = r = int(8000 * min(1.0, i / 4096) * math.sin(2 * math.pi * 441 * i / 44100))
        elif kind == "bursts":
            t = i % 22050
            v = int(rnd.gauss(0, 6000)) if 11025 <= t < 11025 + 3000 else 0
            l, r = v, v // 2
        else:
            n = rnd.gauss(0, 1500)
            l = 6000 * math.sin(2 * math.pi * 220 * i / 44100) + 3000 * math.sin(2 * math.pi * 3300 * i / 44100) + n
            r = 5000 * math.sin(2 * math.pi * 220 * i / 44100 + 0.3) + n * 0.8 + rnd.gauss(0, 300)
            if kind == "right":
                l, r = 0, l
        out.append(max(-32768, min(32767, int(l))))
        out.append(max(-32768, min(32767, int(r))))
    return out


def read_pages(data):
    pages = []
    at = 0
    while at < len(data):
        assert data[at:at + 4] == b"OggS", at
        flags = data[at + 5]
        granule = struct.unpack("<q", data[at + 6:at + 14])[0]
        n = data[at + 26]
        lacing = list(data[at + 27:at + 27 + n])
        body = data[at + 27 + n:at + 27 + n + sum(lacing)]
        pages.append((flags, granule, lacing, body))
        at += 27 + n + sum(lacing)
    return pages


def check_layout(name, data, frames):
    pages = read_pages(data)
    flags, granule, lacing, body = pages[0]
    check(flags == 2 and len(lacing) == 1 and body[:7] == b"\x01vorbis", f"{name}: identification alone on page 1")
    flags, granule, lacing, body = pages[1]
    check(flags == 0 and body[:7] == b"\x03vorbis" and granule in (0, -1), f"{name}: comment header starts page 2")
    # The page where the setup header ends has granule 0, and audio starts
    # on the page after it, not continued.
    k = 1
    while pages[k][1] == -1:
        k += 1
    check(pages[k][1] == 0, f"{name}: the headers' last page has granule 0")
    audio = pages[k + 1:]
    check(len(audio) >= 2, f"{name}: at least two audio pages")
    check(audio[0][0] & 1 == 0 and audio[0][3][0] & 1 == 0, f"{name}: audio starts a fresh page")
    check(audio[-1][0] & 4 != 0 and audio[-1][1] == frames, f"{name}: last page ends the stream at granule {frames}")
    check(all(p[0] & 4 == 0 for p in pages[:-1]), f"{name}: only the last page ends the stream")


def packets_of(data):
    """The packets of a one-stream file, in order."""
    packets, pending = [], b""
    for flags, granule, lacing, body in read_pages(data):
        at = 0
        for v in lacing:
            pending += body[at:at + v]
            at += v
            if v < 255:
                packets.append(pending)
                pending = b""
    return packets


class bits:
    """Reads a Vorbis packet's fields, least significant bit first."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def read(self, n):
        v = 0
        for i in range(n):
            byte = self.data[self.at >> 3] if self.at >> 3 < len(self.data) else 0
            v |= (byte >> (self.at & 7) & 1) << i
            self.at += 1
        return v


def ilog(v):
    return v.bit_length()


def mode_blockflags(setup):
    """Each mode's block flag, from the setup header as the Vorbis I
    format lays it out (its section 4.2.4): every codebook, time transform,
    floor (type 1), residue and mapping (of two channels) is read past to
    reach the modes, and the framing bit must follow them."""
    b = bits(setup)
    assert b.read(8) == 5 and bytes(b.read(8) for _ in range(6)) == b"vorbis"
    for _ in range(b.read(8) + 1):
        assert b.read(24) == 0x564342
        dimensions, entries = b.read(16), b.read(24)
        if b.read(1):  # ordered
            current = 0
            b.read(5)
            while current < entries:
                current += b.read(ilog(entries - current))
        else:
            sparse = b.read(1)
            for _ in range(entries):
                if not sparse or b.read(1):
                    b.read(5)
        lookup = b.read(4)
        if lookup in (1, 2):
            b.read(32), b.read(32)
            value_bits = b.read(4) + 1
            b.read(1)
            if lookup == 1:
                values = 0
                while (values + 1) ** dimensions <= entries:
                    values += 1
            else:
                values = entries * dimensions
            b.read(values * value_bits)
        else:
            assert lookup == 0
    for _ in range(b.read(6) + 1):
        assert b.read(16) == 0
    for _ in range(b.read(6) + 1):
        assert b.read(16) == 1, "floor type 1"
        classes = [b.read(4) for _ in range(b.read(5))]
        dims = []
        for _ in range(max(classes) + 1 if classes else 0):
            dims.append(b.read(3) + 1)
            sub = b.read(2)
            if sub:
                b.read(8)
            for _ in range(1 << sub):
                b.read(8)
        b.read(2)
        rangebits = b.read(4)
        b.read(rangebits * sum(dims[c] for c in classes))
    for _ in range(b.read(6) + 1):
        assert b.read(16) in (0, 1, 2)
        b.read(24), b.read(24), b.read(24)
        classifications = b.read(6) + 1
        b.read(8)
        cascade = []
        for _ in range(classifications):
            low = b.read(3)
            cascade.append(low | (b.read(5) << 3 if b.read(1) else 0))
        b.read(8 * sum(bin(c).count("1") for c in cascade))
    for _ in range(b.read(6) + 1):
        assert b.read(16) == 0
        submaps = b.read(4) + 1 if b.read(1) else 1
        if b.read(1):
            for _ in range(b.read(8) + 1):
                b.read(1), b.read(1)  # ilog(channels - 1) bits each
        assert b.read(2) == 0
        if submaps > 1:
            b.read(4 * 2)
        b.read(24 * submaps)
    flags = []
    for _ in range(b.read(6) + 1):
        flags.append(b.read(1))
        b.read(16), b.read(16), b.read(8)
    assert b.read(1) == 1, "the framing bit after the modes"
    return flags


def check_window_flags(name, data):
    """Each long block's previous- and next-window flags tell whether the
    packets before and after it are long, which the decoders do not check
    (they take the neighbours' sizes from the neighbours)."""
    packets = packets_of(data)
    flags = mode_blockflags(packets[2])
    long_blocks, said = [], []
    for p in packets[3:]:
        b = bits(p)
        check(b.read(1) == 0, f"{name}: an audio packet")
        is_long = flags[b.read(ilog(len(flags) - 1))] == 1
        long_blocks.append(is_long)
        said.append((b.read(1), b.read(1)) if is_long else None)
    for i, window in enumerate(said):
        if window is None:
            continue
        if i > 0:
            check(window[0] == long_blocks[i - 1], f"{name}: packet {i}'s previous-window flag")
        if i + 1 < len(said):
            check(window[1] == long_blocks[i + 1], f"{name}: packet {i}'s next-window flag")
    return long_blocks


def decode_all(path, scratch):
    """Frames as decoded by oggdec, ffmpeg and libvorbisidec."""
    out = {}
    raw = os.path.join(scratch, "d.raw")
    subprocess.run(["oggdec", "-Q", "-R", "-o", raw, path], check=True)
    out["oggdec"] = array.array("h", open(raw, "rb").read())
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-c:a", "vorbis", "-i", path, "-f", "s16le", raw], check=True)
    out["ffmpeg"] = array.array("h", open(raw, "rb").read())
    subprocess.run([TREMOR, path, raw], check=True, stdout=subprocess.DEVNULL)
    out["tremor"] = array.array("h", open(raw, "rb").read())
    return out


def error_at(a, b, lag, channel):
    """Squared difference of b shifted by lag frames from a, over one channel."""
    e = 0.0
    for i in range(2 * max(0, -lag) + channel, len(a) - 2 * max(0, lag), 2):
        d = a[i] - b[i + 2 * lag]
        e += d * d
    return e


def check_decodes(name, pcm, decoded):
    """Every decoder returns the frames given, and each channel lined up
    and within 10 dB of its own input; a silent channel stays silent."""
    for decoder, got in decoded.items():
        frames = len(pcm) // 2
        check(len(got) == len(pcm), f"{name}: {decoder} returns {len(got) // 2} frames, not {frames}")
        if frames < 4594 or len(got) != len(pcm):
            continue
        for channel, side in ((0, "left"), (1, "right")):
            energy = sum(v * v for v in pcm[channel::2])
            at0 = error_at(pcm, got, 0, channel)
            if energy == 0:
                check(at0 == 0, f"{name}: {decoder} keeps the silent {side} channel silent")
                continue
            # Lined up: no shift of the input fits the decode better.
            for lag in (-3, -2, -1, 1, 2, 3):
                check(at0 < error_at(pcm, got, lag, channel), f"{name}: {decoder}'s {side} channel is best lined up at lag 0, not {lag}")
            check(at0 < energy / 10, f"{name}: {decoder} decodes the {side} channel within 10 dB of the input")


def encode(scratch, pcm, name, args=()):
    # A stream of 128 frames or less has two packets, the first returning
    # nothing: its page's granule position is 0, which ogginfo doubts.
    tolerated = "negative or zero granulepos (0) on vorbis stream outside of headers" if len(pcm) <= 2 * 128 else None
    raw = os.path.join(scratch, name + ".raw")
    ogg = os.path.join(scratch, name + ".ogg")
    open(raw, "wb").write(pcm.tobytes())
    run = subprocess.run([ENCODE, "-v", *args, raw, ogg], check=True, capture_output=True, text=True)
    short = int(run.stdout.split()[3])
    info = subprocess.run(["ogginfo", ogg], capture_output=True, text=True)
    text = (info.stdout + info.stderr).lower()
    if tolerated:
        text = "\n".join(l for l in text.split("\n") if not l.startswith(tolerated))
    check((info.returncode == 0 or tolerated) and "warning" not in text and "error" not in text, f"{name}: ogginfo is silent:\n{text}")
    return ogg, short


def main():
    for tool in ("oggdec", "ffmpeg", "ogginfo"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return 77
    scratch = tempfile.mkdtemp(prefix="ogg_decode_")
    try:
        # One frame, under a block, the lengths where oggenc's files lose
        # their ends in ffmpeg, several pages' worth, a quality between two;
        # and music on the right channel alone.
        for kind, frames, quality in (("music", 1, "6"), ("music", 129, "3"), ("music", 300, "0"),
                                      ("music", 2048, "6"), ("music", 4594, "6"), ("music", 49907, "10"),
                                      ("music", 100003, "3"), ("music", 30011, "7.25"), ("right", 60000, "6")):
            name = f"{kind}_{frames}_q{quality}"
            pcm = signal(kind, frames)
            ogg, _ = encode(scratch, pcm, name, ("-q", quality))
            data = open(ogg, "rb").read()
            check_layout(name, data, frames)
            check_window_flags(name, data)
            check_decodes(name, pcm, decode_all(ogg, scratch))

        # Short blocks for a burst after silence, none for a steady tone;
        # the long blocks beside the short ones say so in their flags. Each
        # of the 16 bursts comes a block later in the count of packets than
        # the one before, so that some long block before a short one is
        # the last of the packets encoded together, whatever their number.
        bursts, short = encode(scratch, signal("bursts", 16 * 22050), "bursts", ("-q", "4"))
        check(short > 0, "bursts after silence get short blocks")
        sizes = check_window_flags("bursts", open(bursts, "rb").read())
        check(any(a != b for a, b in zip(sizes, sizes[1:])), "bursts: short blocks between long ones")

        # Between two qualities each setting lies between theirs: on real
        # music (the excerpt in tests/music/) Q 4.5's file is larger than
        # Q 4's and smaller than Q 5's, and the identification header's
        # nominal bitrate at Q 4.25 lies a quarter of the way from Q 4's to
        # Q 5's.
        raw = os.path.join(scratch, "excerpt.raw")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", MUSIC, "-f", "s16le", raw], check=True)
        size, nominal = {}, {}
        for q in ("4", "4.25", "4.5", "5"):
            ogg = os.path.join(scratch, f"excerpt_q{q}.ogg")
            subprocess.run([ENCODE, "-q", q, raw, ogg], check=True)
            data = open(ogg, "rb").read()
            size[q] = len(data)
            nominal[q] = struct.unpack("<i", read_pages(data)[0][3][20:24])[0]
        check(size["4"] < size["4.5"] < size["5"], f"the music at Q 4, 4.5 and 5 takes {size['4']}, {size['4.5']} "
              f"and {size['5']} bytes")
        check(4 * nominal["4.25"] == 3 * nominal["4"] + nominal["5"],
              f"nominal bitrates at Q 4, 4.25 and 5: {nominal['4']}, {nominal['4.25']}, {nominal['5']}")
        _, short = encode(scratch, signal("tone", 88200), "tone", ("-q", "4"))
        check(short == 0, f"a steady tone gets no short blocks ({short})")

        # The same bytes however many threads share the jobs.
        pcm = signal("music", 200000, seed=3)
        one, _ = encode(scratch, pcm, "one_thread")
        many, _ = encode(scratch, pcm, "five_threads", ("-j", "5"))
        check(open(one, "rb").read() == open(many, "rb").read(), "one thread and five give the same bytes")

        # Packets of 255, 65,025 and 70,000 bytes (padded with zeros past
        # their data) cross pages and decode as the unpadded packets do.
        pcm = signal("music", 30000, seed=2)
        plain, _ = encode(scratch, pcm, "plain")
        padded, _ = encode(scratch, pcm, "padded", ("-p", "255", "-p", "65025", "-p", "70000"))
        data = open(padded, "rb").read()
        check_layout("padded", data, 30000)
        check(len(data) > os.path.getsize(plain) + 130000, "the padded packets are in the file")
        a = decode_all(plain, scratch)
        b = decode_all(padded, scratch)
        for decoder in a:
            check(a[decoder] == b[decoder], f"padded packets: {decoder} decodes them as the plain ones")

        # A last packet past a page's usual size still ends the stream on
        # its own page, with the frame count: 129 frames make three packets,
        # the last padded.
        pcm = signal("music", 129, seed=4)
        plain, _ = encode(scratch, pcm, "plain_end")
        padded, _ = encode(scratch, pcm, "padded_end", ("-p", "0", "-p", "5000"))
        check_layout("padded_end", open(padded, "rb").read(), 129)
        a = decode_all(plain, scratch)
        b = decode_all(padded, scratch)
        for decoder in a:
            check(a[decoder] == b[decoder], f"a padded last packet: {decoder} decodes it as the plain one")
    finally:
        shutil.rmtree(scratch)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
