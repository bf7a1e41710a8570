#!/usr/bin/env python3
"""The benchmark's noise-to-mask ratio (bench/nmr) judged by encoders and
filters it did not write, on the first seconds of the music fixture: the
total falls strictly from oggenc -q 0 to -q 2, 4, 6 and 8; ffmpeg's own
Vorbis encoder rates worse than oggenc at the quality that makes a file of
its size; an added noise raised by 10 dB raises the total by 10 dB; a copy
low-passed at 8 kHz is far under the mask below 7 kHz and over it above
9 kHz.

usage: nmr_test.py NMR MUSIC_FLAC
"""
import array
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

NMR, MUSIC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FIXTURE_FRAMES = 8 * 44100
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout.decode()


def measure(folder, coded, *options):
    """The tool's figures: {"total_nmr": dB, "disturbed": share, "bands": [(low Hz, high Hz, dB)]}."""
    out = {"bands": []}
    for line in run([NMR, *options, "ref.wav", coded], folder).splitlines():
        words = line.split()
        if words[0] == "band":
            out["bands"].append((float(words[2]), float(words[4]), float(words[5])))
        elif words[0] in ("total_nmr", "disturbed"):
            out[words[0]] = float(words[1])
    return out


def oggenc(folder, quality, name):
    """oggenc at a quality, decoded by oggdec; the Ogg file's size."""
    run(["oggenc", "-Q", "-q", "%.2f" % quality, "-o", name + ".ogg", "ref.wav"], folder)
    run(["oggdec", "-Q", "-o", name + ".wav", name + ".ogg"], folder)
    return os.path.getsize(os.path.join(folder, name + ".ogg"))


def quality_of_size(folder, size):
    """oggenc's quality, in hundredths from -1 to 10, whose file comes within
    1 % of size (or the nearest tried): its decoded copy is matched.wav."""
    lo, hi, best = -100, 1000, None
    while lo <= hi:
        q = (lo + hi) // 2
        got = oggenc(folder, q / 100, "matched")
        if best is None or abs(got - size) < abs(best[1] - size):
            best = (q, got)
        if abs(got / size - 1) <= 0.01:
            return q / 100, got
        if got < size:
            lo = q + 1
        else:
            hi = q - 1
    oggenc(folder, best[0] / 100, "matched")
    return best[0] / 100, best[1]


def left_channel(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        pcm = array.array("h", f.read())
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm[0::2]


def best_shift(folder, name):
    """The shift of a decoded raw copy, -64 to 64 frames, that brings a second
    of it nearest the fixture."""
    ref, coded = left_channel(folder, "ref.raw"), left_channel(folder, name)
    span = range(4 * 44100, 5 * 44100)
    return min(range(-64, 65), key=lambda d: sum((coded[i + d] - ref[i]) ** 2 for i in span))


def write_float_wav(path, left, right):
    """32-bit float stereo, so that the added noise is not rounded to 16 bits."""
    samples = array.array("f", [0.0]) * (2 * len(left))
    samples[0::2] = array.array("f", left)
    samples[1::2] = array.array("f", right)
    if sys.byteorder != "little":
        samples.byteswap()
    data = samples.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, 44100, 44100 * 8, 8, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def with_noise(folder):
    """The fixture with a noise added at two levels 10 dB apart. The model's
    noise is the difference of two magnitudes, which is linear in an added
    noise only where that noise stays under the signal in every FFT line
    (a white noise over the music's quiet top octave rises by up to 3 dB more
    than it was raised). So the noise here follows the music's spectrum: the
    music itself through a random 16-tap filter, 40 dB down."""
    with open(os.path.join(folder, "ref.raw"), "rb") as f:
        pcm = array.array("h", f.read())
    if sys.byteorder != "little":
        pcm.byteswap()
    rnd = random.Random(1387)
    taps = [rnd.gauss(0, 1) for _ in range(16)]
    scale = 10 ** (-40 / 20) / sum(abs(t) for t in taps)
    for name, gain in (("noise.wav", 1.0), ("noise_10db.wav", 10 ** 0.5)):
        channels = []
        for c in (0, 1):
            x = [v / 32768 for v in pcm[c::2]]
            noise = [0.0] * len(x)
            for delay, tap in enumerate(taps, start=1):
                k = gain * scale * tap
                noise[delay:] = [n + k * v for n, v in zip(noise[delay:], x)]
            channels.append([v + n for v, n in zip(x, noise)])
        write_float_wav(os.path.join(folder, name), *channels)


def main():
    for tool, package in (("oggenc", "vorbis-tools"), ("oggdec", "vorbis-tools"), ("ffmpeg", "ffmpeg"),
                          ("sox", "sox"), ("flac", "flac")):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (Debian package {package})")
            return 77
    folder = tempfile.mkdtemp(prefix="nmr_test_")
    try:
        run(["flac", "-d", "-s", "--until=%d" % FIXTURE_FRAMES, "-o", "ref.wav", MUSIC], folder)
        run(["flac", "-d", "-s", "--force-raw-format", "--endian=little", "--sign=signed",
             "--until=%d" % FIXTURE_FRAMES, "-o", "ref.raw", MUSIC], folder)

        with open(os.path.join(folder, "ref.raw"), "rb") as f, open(os.path.join(folder, "short.raw"), "wb") as g:
            g.write(f.read()[:-4])
        refused = subprocess.run([NMR, "ref.wav", "short.raw"], cwd=folder, capture_output=True)
        check(refused.returncode == 1 and b"352799" in refused.stderr,
              "a coded copy one frame short is refused, not measured")

        totals = []
        for q in (0, 2, 4, 6, 8):
            oggenc(folder, q, "q%d" % q)
            totals.append(measure(folder, "q%d.wav" % q)["total_nmr"])
        print("oggenc -q 0, 2, 4, 6, 8: total NMR %s dB" % ", ".join("%.2f" % t for t in totals))
        check(all(a > b for a, b in zip(totals, totals[1:])), "the total NMR falls strictly with oggenc's -q")

        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", "ref.wav", "-c:a", "vorbis", "-strict", "-2",
             "-q:a", "3", "ffmpeg.ogg"], folder)
        # ffmpeg's encoder starts its stream lined up but ends it on a
        # multiple of 64 frames: the decoded tail is cut to the fixture's.
        run(["oggdec", "-Q", "-R", "-o", "ffmpeg.raw", "ffmpeg.ogg"], folder)
        with open(os.path.join(folder, "ffmpeg.raw"), "r+b") as f:
            tail = f.seek(0, os.SEEK_END) - 4 * FIXTURE_FRAMES
            f.truncate(4 * FIXTURE_FRAMES)
        check(0 <= tail < 4 * 64, "ffmpeg's decoded copy is at most 63 frames longer (%d bytes more)" % tail)
        check(best_shift(folder, "ffmpeg.raw") == 0, "ffmpeg's decoded copy is lined up with the fixture")
        size = os.path.getsize(os.path.join(folder, "ffmpeg.ogg"))
        q, matched = quality_of_size(folder, size)
        theirs, ours = measure(folder, "ffmpeg.raw")["total_nmr"], measure(folder, "matched.wav")["total_nmr"]
        print("ffmpeg -q:a 3: %d bytes, total NMR %.2f dB; oggenc -q %.2f: %d bytes, %.2f dB"
              % (size, theirs, q, matched, ours))
        check(abs(matched / size - 1) <= 0.01, "oggenc has a quality within 1 %% of ffmpeg's %d bytes" % size)
        check(theirs > ours, "ffmpeg's encoder rates worse than oggenc at the same size")

        with_noise(folder)
        low, high = measure(folder, "noise.wav")["total_nmr"], measure(folder, "noise_10db.wav")["total_nmr"]
        print("added noise: total NMR %.3f dB, 10 dB more: %.3f dB" % (low, high))
        check(abs(high - low - 10) <= 0.1, "noise 10 dB louder raises the total NMR by 10 +- 0.1 dB")

        run(["sox", "ref.wav", "lowpass.wav", "sinc", "-8000"], folder)
        bands = measure(folder, "lowpass.wav", "--bands")["bands"]
        below = [(lo, db) for lo, hi, db in bands if hi <= 7000]
        # Above 15 kHz the ear's weighting falls by 2 dB a band and more, and
        # the excitation spread up from the louder bands below masks even a
        # band taken away whole: the model itself says so of white noise.
        above = [(lo, db) for lo, hi, db in bands if lo >= 9000 and hi <= 15000]
        print("low-passed at 8 kHz: worst band under 7 kHz %.1f dB, best over 9 kHz %.1f dB"
              % (max(db for _, db in below), min(db for _, db in above)))
        check(below and all(db < -30 for _, db in below), "every band under 7 kHz is under -30 dB")
        check(above and all(db > 0 for _, db in above), "every band from 9 to 15 kHz is over 0 dB")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
