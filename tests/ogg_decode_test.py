#!/usr/bin/env python3
"""The Ogg Vorbis encoder's files through three decoders it did not write:
oggdec (libvorbis), ffmpeg's own Vorbis decoder and libvorbisidec's integer
decoder (through tremor_decode). Each must return exactly the frames given,
lined up with them; ogginfo must find nothing to warn about; the pages must
be laid out as engines and players expect; a burst after silence must get
short blocks and a steady tone none; the bytes must not depend on the
number of threads; long packets padded across pages, the last one too, must
decode as the unpadded ones do.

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
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def signal(kind, frames, seed=1):
    """16-bit stereo frames: 'music' (tones and noise, the channels alike
    but not equal), 'bursts' (noise bursts after silence) or 'tone'."""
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


def error_at(a, b, lag):
    """Squared difference of b shifted by lag frames from a, over the left channel."""
    e = 0.0
    for i in range(2 * max(0, -lag), len(a) - 2 * max(0, lag), 2):
        d = a[i] - b[i + 2 * lag]
        e += d * d
    return e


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
        # their ends in ffmpeg, several pages' worth.
        for frames, quality in ((1, 6), (129, 3), (300, 0), (2048, 6), (4594, 6), (49907, 10), (100003, 3)):
            name = f"music_{frames}_q{quality}"
            pcm = signal("music", frames)
            ogg, _ = encode(scratch, pcm, name, ("-q", str(quality)))
            check_layout(name, open(ogg, "rb").read(), frames)
            for decoder, got in decode_all(ogg, scratch).items():
                check(len(got) == len(pcm), f"{name}: {decoder} returns {len(got) // 2} frames, not {frames}")
                if frames >= 4594 and len(got) == len(pcm):
                    # Lined up: no shift of the input fits the decode better.
                    at0 = error_at(pcm, got, 0)
                    for lag in (-3, -2, -1, 1, 2, 3):
                        check(at0 < error_at(pcm, got, lag), f"{name}: {decoder} is best lined up at lag 0, not {lag}")
                    energy = sum(v * v for v in pcm[::2])
                    check(at0 < energy / 10, f"{name}: {decoder} decodes within 10 dB of the input")

        # Short blocks for a burst after silence, none for a steady tone.
        _, short = encode(scratch, signal("bursts", 88200), "bursts", ("-q", "4"))
        check(short > 0, "bursts after silence get short blocks")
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
